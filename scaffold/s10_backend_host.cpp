// The shader back end's part of the compile host, until the back end is
// built: the host never gets a scratch record, so there is nothing to free.
#include "shaderbackend/host.h"

void scDestroyScratch(ScHost* host) {
  if (host) host->scratch = nullptr;
}
