/*
 * Passes the command line to run, whose status becomes the exit code.
 */
#include "app/run.h"

int main(int argc, char** argv) {
    return run(argc, argv);
}
