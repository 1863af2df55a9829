// korvalith: the program's entry point.
#include <cstdio>

int main() {
    std::printf("Korvalith 0.15d (PK-11/16)\n");
    std::printf("usage: korvalith [--headless] [--frames N] [--rom FILE] [SYSTEM_IMAGE [WORK_IMAGE]]\n");
    return 0;
}
