// The host program of the virtual board.
#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    std::printf("Ferrowick virtual board: the interpreter is not assembled yet.\n");
    return 0;
}
