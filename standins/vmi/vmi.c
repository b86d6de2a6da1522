/* Stand-in for the optional platform library "q7g_vmi.so": it only has to
 * exist and export "ioctl". The driver looks the symbol up and never calls it;
 * should anything call it, it behaves as the system call. */
#include <stdarg.h>
#include <sys/syscall.h>
#include <unistd.h>

int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void *arg = va_arg(ap, void *);
  va_end(ap);
  return (int)syscall(SYS_ioctl, fd, request, arg);
}
