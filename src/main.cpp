/*
 * Program entry point that passes its arguments to vslMain and returns its result.
 */
#include "platform/vslmain.h"

int main(int argc, char** argv) { return vslMain(argc, argv); }
