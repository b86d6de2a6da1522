// Opens the driver through Mesa's GBM loader and prints what it reaches.
//   MESA_LOADER_DRIVER_OVERRIDE=qm LIBGL_DRIVERS_PATH=<build>/dri qminfo [device]
#include <fcntl.h>
#include <gbm.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "/dev/null";
  int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    perror(path);
    return 1;
  }
  const char* drv = getenv("MESA_LOADER_DRIVER_OVERRIDE");
  printf("driver override: %s\n", drv ? drv : "(none)");
  printf("driver path:     %s\n", getenv("LIBGL_DRIVERS_PATH") ? getenv("LIBGL_DRIVERS_PATH") : "(default)");
  gbm_device* dev = gbm_create_device(fd);
  if (!dev) {
    printf("module opened by the GBM loader; screen creation was refused (no GPU here)\n");
    close(fd);
    return 0;
  }
  printf("screen created: backend %s\n", gbm_device_get_backend_name(dev));
  gbm_device_destroy(dev);
  close(fd);
  return 0;
}
