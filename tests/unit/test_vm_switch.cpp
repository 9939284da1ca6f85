// The switch-dispatch build of the interpreter loop, linked beside the computed-goto
// build so that the loop tests run on both.
#define VT_VM_SWITCH_DISPATCH 1
#define VT_VM_EXECUTE_NAME vt_execute_bytecode_switch
#include "py/vm.cpp"
