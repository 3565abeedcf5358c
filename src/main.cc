// Program entry: hands the command line to the driver.
#include "src/qz.h"

int main(int argc, char **argv) { return qz_main(argc, argv); }
