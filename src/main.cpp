// main.cpp - the program's entry: the editor runs until it leaves.
#include "mox.h"

int main(int argc, char** argv) { return mox::mox_main(argc, argv); }
