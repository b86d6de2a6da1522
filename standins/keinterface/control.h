/* Test controls of the kernel-interface stand-in. */
#ifndef QM_KEINTERFACE_CONTROL_H
#define QM_KEINTERFACE_CONTROL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Returns the stand-in to its initial state: no objects, default answers,
 * no pending failures, no recorded calls. */
void qmStandinReset(void);

#ifdef __cplusplus
}
#endif

#endif
