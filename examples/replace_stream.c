/* Replaces matches by a template through a small output buffer.
 *
 * When the output buffer fills up, nemsRegExpReplace_8u stops at a boundary
 * (a match's start or end) and reports how much of the source it consumed and
 * how much it wrote: the caller flushes the output and calls again with the
 * rest of the source. Each call sees the rest as a subject of its own, so a
 * pattern anchored at the subject's start, or looking behind, may see a
 * boundary there that the whole text does not have; this pattern has neither.
 * Exits with 0 when the output is the expected text. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nemch.h"

#define OUT_CAPACITY 24
#define MAX_SPANS 64

int main(void) {
    static const char text[] =
        "Opened 2018-04-07. Closed 2019-12-31, reopened 2020-02-29; last visit 2021-06-01.";
    static const char expected[] =
        "Opened 07.04.2018. Closed 31.12.2019, reopened 29.02.2020; last visit 01.06.2021.";
    static const char templateText[] = "$3.$2.$1";
    const char* pattern = "(\\d{4})-(\\d\\d)-(\\d\\d)";

    int32_t size = 0, errOffset = 0, templateSize = 0;
    nemsRegExpGetSize((const uint8_t*)pattern, &size);
    nemsRegExpReplaceGetSize((const uint8_t*)templateText, &templateSize);
    RegExpState* state = (RegExpState*)malloc((size_t)size);
    RegExpReplaceState* replace = (RegExpReplaceState*)malloc((size_t)templateSize);
    if (state == NULL || replace == NULL) return 1;
    if (nemsRegExpInit((const uint8_t*)pattern, "g", state, &errOffset) != StatusOk ||
        nemsRegExpReplaceInit((const uint8_t*)templateText, replace) != StatusOk) {
        return 1;
    }

    char result[256];
    size_t resultLen = 0;
    const uint8_t* src = (const uint8_t*)text;
    int32_t left = (int32_t)strlen(text);
    int calls = 0;
    while (left > 0) {
        uint8_t out[OUT_CAPACITY];
        MatchSpan spans[MAX_SPANS];
        int32_t srcLen = left, dstLen = OUT_CAPACITY, spanCount = MAX_SPANS;
        Status st = nemsRegExpReplace_8u(src, &srcLen, out, &dstLen, spans, &spanCount, state, replace);
        if (st < 0) {
            printf("replacement failed: %d\n", (int)st);
            return 1;
        }
        if (srcLen == 0 && dstLen == 0) {
            /* The next piece (a stretch between matches, or one expansion)
             * needs a larger buffer than this one. */
            printf("output buffer too small for the next piece\n");
            return 1;
        }
        /* "Flush" the output, then go on after what was consumed. */
        memcpy(result + resultLen, out, (size_t)dstLen);
        resultLen += (size_t)dstLen;
        src += srcLen;
        left -= srcLen;
        ++calls;
    }
    result[resultLen] = '\0';
    printf("%s\n(%d calls with a %d-byte buffer)\n", result, calls, OUT_CAPACITY);

    free(state);
    free(replace);
    return strcmp(result, expected) == 0 && calls > 1 ? 0 : 1;
}
