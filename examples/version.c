/* Prints the library's version record. Built as C99 with -pedantic, so it also
 * checks that the public header is plain C. */
#include <stdio.h>

#include "nemch.h"

int main(void) {
    const LibVersion* v = nemchGetLibVersion();
    printf("%s %s, built %s\n", v->name, v->versionText, v->buildDate);
    return v->major == 2018 ? 0 : 1;
}
