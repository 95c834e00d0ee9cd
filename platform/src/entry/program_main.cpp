// The process's main for every program: the program's own main (named
// rte_program_main in its sources by platform.h) runs inside it, so that
// the engine is ended when that returns, before the C run-time's exit
// destroys any static state the windows still need (engine.h tells the
// whole life of the engine).
#include "engine/engine.h"

extern "C" int rte_program_main(int argc, char* argv[]);

int main(int argc, char* argv[]) {
    return rte::endProgram(rte_program_main(argc, argv));
}
