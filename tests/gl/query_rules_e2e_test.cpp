// Query objects through Mesa's loader, as GL 3.0, 3.2 core and ES 2 (with
// EXT_occlusion_query_boolean) require: the current query is per target, a
// query object keeps its target, and names come and go while a query runs.
#include "gl_rules_e2e.h"

namespace {

using namespace qmrules;

class QueryRulesE2E : public RulesTest {};

TEST_F(QueryRulesE2E, CurrentQueryIsPerTargetAndDeletingEndsIt) {
  for (EglApi api : kAll) {
    SCOPED_TRACE(apiName(api));
    ASSERT_NE(makeCurrent(api), nullptr);
    const bool es = api == EglApi::ES2;
    auto gen = gl<void (*)(GLsizei, GLuint*)>(es ? "glGenQueriesEXT" : "glGenQueries");
    auto del = gl<void (*)(GLsizei, const GLuint*)>(es ? "glDeleteQueriesEXT" : "glDeleteQueries");
    auto begin = gl<void (*)(GLenum, GLuint)>(es ? "glBeginQueryEXT" : "glBeginQuery");
    auto end = gl<void (*)(GLenum)>(es ? "glEndQueryEXT" : "glEndQuery");
    auto getQueryiv = gl<void (*)(GLenum, GLenum, GLint*)>(es ? "glGetQueryivEXT" : "glGetQueryiv");
    auto isQuery = gl<GLboolean (*)(GLuint)>(es ? "glIsQueryEXT" : "glIsQuery");
    ASSERT_TRUE(gen && del && begin && end && getQueryiv && isQuery);
    error();
    // ES 2 has only the boolean occlusion target; desktop contexts have both.
    const GLenum running = GL_ANY_SAMPLES_PASSED;
    GLuint ids[2] = {};
    gen(2, ids);
    begin(running, ids[0]);
    ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
    GLint current = -1;
    getQueryiv(running, GL_CURRENT_QUERY, &current);
    EXPECT_EQ(current, GLint(ids[0]));
    if (!es) {
      getQueryiv(GL_SAMPLES_PASSED, GL_CURRENT_QUERY, &current);
      EXPECT_EQ(current, 0);
      end(GL_SAMPLES_PASSED);  // nothing in progress there
      EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
    }
    // Names come and go while a query runs.
    GLuint more = 0;
    gen(1, &more);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    EXPECT_NE(more, 0u);
    del(1, &more);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    end(running);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    // A query object keeps the target it was first used with.
    if (!es) {
      begin(GL_SAMPLES_PASSED, ids[0]);
      EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
      getQueryiv(GL_SAMPLES_PASSED, GL_CURRENT_QUERY, &current);
      EXPECT_EQ(current, 0);
    }
    // Deleting the query in progress ends it.
    begin(running, ids[1]);
    del(1, &ids[1]);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    EXPECT_FALSE(isQuery(ids[1]));
    getQueryiv(running, GL_CURRENT_QUERY, &current);
    EXPECT_EQ(current, 0);
    end(running);
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
    begin(running, ids[0]);  // the hardware slot is free again
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    end(running);
    del(1, &ids[0]);
  }
}

}  // namespace
