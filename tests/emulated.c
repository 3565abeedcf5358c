/* Starts a program of a build for another processor through the emulator
   (qemu-user), passing on argv[0] as the caller gave it, so that the
   program sees the name it was started by, as it would natively. A shell
   script cannot do this: the system hands a script its own path instead.
   Built for this machine, with PROGRAM and EMULATOR compiled in. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv) {
  char **args = malloc((size_t)(argc + 4) * sizeof *args);
  if (!args) return 127;
  args[0] = EMULATOR;
  args[1] = "-0";
  args[2] = argv[0];
  args[3] = PROGRAM;
  for (int i = 1; i <= argc; i++) args[i + 3] = argv[i];
  execv(EMULATOR, args);
  perror(EMULATOR);
  return 127;
}
