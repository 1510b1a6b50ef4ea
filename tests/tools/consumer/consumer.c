/* Calls the installed library through its installed header: the version
 * record, a substring search and a pattern-size query. Exit status 0 when
 * every answer is the expected one. */
#include <stdio.h>
#include <string.h>

#include <nemch.h>

int main(void) {
    const LibVersion* v = nemchGetLibVersion();
    const char* text = "a haystack with a needle in it";
    int32_t pos = -2, size = 0;
    int failures = 0;

    if (v == NULL || v->major != 2018) {
        puts("unexpected version record");
        ++failures;
    }
    if (nemsFind_8u((const uint8_t*)text, (int32_t)strlen(text), (const uint8_t*)"needle", 6, &pos) !=
            StatusOk || pos != 18) {
        printf("nemsFind_8u: position %d, expected 18\n", (int)pos);
        ++failures;
    }
    if (nemsRegExpGetSize((const uint8_t*)"a+b", &size) != StatusOk || size != 24 * 3 + 48056) {
        printf("nemsRegExpGetSize: %d\n", (int)size);
        ++failures;
    }
    if (failures == 0) printf("consumer: %s %s works\n", v->name, v->versionText);
    return failures == 0 ? 0 : 1;
}
