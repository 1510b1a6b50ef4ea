/* Searches a line and splits it into fields.
 *
 * A record "key=value;key=value;..." is split at ";" into caller-supplied
 * slots, each field is cut at its "=", and one value is searched for a word.
 * Nothing is allocated: the slots are arrays on the stack. Exits with 0 when
 * every step gives the expected answer. */
#include <stdio.h>
#include <string.h>

#include "nemch.h"

#define MAX_FIELDS 8
#define FIELD_CAPACITY 32

int main(void) {
    static const char line[] = "name=Ada Lovelace;born=1815;field=mathematics;note=first program";
    const uint8_t* src = (const uint8_t*)line;
    const int32_t srcLen = (int32_t)strlen(line);

    /* One slot per field; each slot's capacity goes in, its length comes out. */
    uint8_t storage[MAX_FIELDS][FIELD_CAPACITY];
    uint8_t* slots[MAX_FIELDS];
    int32_t lengths[MAX_FIELDS];
    int32_t count = MAX_FIELDS;
    int32_t i;
    for (i = 0; i < MAX_FIELDS; ++i) {
        slots[i] = storage[i];
        lengths[i] = FIELD_CAPACITY;
    }
    Status st = nemsSplitC_8u_D2L(src, srcLen, ';', slots, lengths, &count);
    if (st != StatusOk || count != 4) {
        printf("split: status %d, %d fields\n", (int)st, (int)count);
        return 1;
    }

    int32_t born = -1;
    for (i = 0; i < count; ++i) {
        int32_t eq = -1;
        nemsFindC_8u(slots[i], lengths[i], '=', &eq);
        if (eq < 0) {
            printf("field %d has no '='\n", (int)i);
            return 1;
        }
        printf("%.*s: %.*s\n", (int)eq, (const char*)slots[i], (int)(lengths[i] - eq - 1),
               (const char*)slots[i] + eq + 1);
        if (eq == 4 && memcmp(slots[i], "born", 4) == 0) born = i;
    }

    /* Where in the whole line the word "program" stands, and where the last
     * ";" is: the searches report positions, -1 when there is none. */
    int32_t word = -1, lastSemicolon = -1, absent = 0;
    nemsFind_8u(src, srcLen, (const uint8_t*)"program", 7, &word);
    nemsFindRevC_8u(src, srcLen, ';', &lastSemicolon);
    nemsFind_8u(src, srcLen, (const uint8_t*)"Babbage", 7, &absent);
    printf("\"program\" at %d, last ';' at %d, \"Babbage\" at %d\n", (int)word, (int)lastSemicolon,
           (int)absent);

    return born == 1 && word == 57 && lastSemicolon == 45 && absent == -1 ? 0 : 1;
}
