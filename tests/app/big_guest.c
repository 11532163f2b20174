/* A guest program whose zero-filled data reaches past 32 MiB of guest RAM. */

static char heap[40 << 20];

int main(int argc, char** argv) {
    heap[argc] = 1;
    return heap[1];
}
