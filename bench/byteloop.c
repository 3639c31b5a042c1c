/* The floor a conversion is compared against: one pass over the input, byte
 * by byte through stdio, counting the command brackets and the line ends a
 * converter has to find anyway. The counts are printed so that the loop has
 * an observable result and cannot be optimised away.
 *
 * Usage: byteloop FILE
 */
#define _GNU_SOURCE
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("usage: byteloop FILE\n", stderr);
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (in == NULL) {
        perror(argv[1]);
        return 2;
    }
    unsigned long brackets = 0, lines = 0, bytes = 0;
    int c;
    while ((c = getc_unlocked(in)) != EOF) {
        ++bytes;
        if (c == '[')
            ++brackets;
        else if (c == '\n')
            ++lines;
    }
    fclose(in);
    printf("%lu bytes, %lu brackets, %lu lines\n", bytes, brackets, lines);
    return 0;
}
