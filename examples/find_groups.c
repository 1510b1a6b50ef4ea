/* Finds every match of a pattern with its groups.
 *
 * The pattern is compiled into a state block the caller allocates (its size
 * comes from nemsRegExpGetSize). With option g a search stores every match in
 * turn, each as its capturing groups only; a single search (no g) stores the
 * whole match in slot 0 and the groups after it. Exits with 0 when the
 * matches are the expected ones. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nemch.h"

/* Compiles pattern with options into a new block; NULL after an error. */
static RegExpState* compile(const char* pattern, const char* options) {
    int32_t size = 0, errOffset = 0;
    if (nemsRegExpGetSize((const uint8_t*)pattern, &size) != StatusOk) return NULL;
    /* The state holds addresses: any block from malloc is aligned enough. */
    RegExpState* state = (RegExpState*)malloc((size_t)size);
    if (state == NULL) return NULL;
    Status st = nemsRegExpInit((const uint8_t*)pattern, options, state, &errOffset);
    if (st != StatusOk) {
        printf("pattern error %d at offset %d\n", (int)st, (int)errOffset);
        free(state);
        return NULL;
    }
    return state;
}

static int same(const MatchSpan* s, const char* text) {
    return s->length == (int32_t)strlen(text) && memcmp(s->start, text, strlen(text)) == 0;
}

int main(void) {
    static const char subject[] =
        "Write to ada@engine.org or to charles@difference.org; not to nobody@nowhere.";
    const uint8_t* src = (const uint8_t*)subject;
    const int32_t srcLen = (int32_t)strlen(subject);
    /* Two groups: the name and the domain. */
    const char* pattern = "(\\w+)@(\\w+)\\.org";
    int failures = 0;

    RegExpState* all = compile(pattern, "g");
    RegExpState* first = compile(pattern, NULL);
    if (all == NULL || first == NULL) return 1;

    /* Every match: two spans per match. */
    MatchSpan spans[16];
    int32_t count = 16;
    Status st = nemsRegExpFind_8u(src, srcLen, all, spans, &count);
    if (st != StatusOk || count != 4) {
        printf("global search: status %d, %d spans\n", (int)st, (int)count);
        return 1;
    }
    int32_t k;
    for (k = 0; k + 1 < count; k += 2) {
        printf("match %d: name \"%.*s\" at %d, domain \"%.*s\"\n", (int)(k / 2), (int)spans[k].length,
               (const char*)spans[k].start, (int)(spans[k].start - src), (int)spans[k + 1].length,
               (const char*)spans[k + 1].start);
    }
    failures += !same(&spans[0], "ada") + !same(&spans[1], "engine");
    failures += !same(&spans[2], "charles") + !same(&spans[3], "difference");

    /* The first match only, whole match first. */
    count = 3;
    st = nemsRegExpFind_8u(src, srcLen, first, spans, &count);
    if (st == StatusOk && count == 3) {
        printf("first match: \"%.*s\"\n", (int)spans[0].length, (const char*)spans[0].start);
        failures += !same(&spans[0], "ada@engine.org") + !same(&spans[2], "engine");
    } else {
        ++failures;
    }

    /* A span array too small for one match still gets the spans that fit,
     * with a warning. */
    count = 1;
    st = nemsRegExpFind_8u(src, srcLen, first, spans, &count);
    failures += st != StatusRegExpFewerSpans || count != 1 || !same(&spans[0], "ada@engine.org");

    free(all);
    free(first);
    return failures == 0 ? 0 : 1;
}
