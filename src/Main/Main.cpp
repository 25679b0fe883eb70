// The client program's entry point.
#include <cstdio>

int main() {
    std::printf("Ks: started\n");
    return 0;
}
