#pragma once
// ASCII-only case rules, as the old runtime had them.

inline int vslAsciiLower(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

inline int vslAsciiStricmp(const char* a, const char* b)
{
    for (;; a++, b++) {
        int ca = vslAsciiLower((unsigned char)*a);
        int cb = vslAsciiLower((unsigned char)*b);
        if (ca != cb || !ca)
            return ca - cb;
    }
}
