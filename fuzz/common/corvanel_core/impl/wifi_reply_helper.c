/* The Wi-Fi positioning helper of the fuzz target: reads the request line,
 * then copies the file "reply" under KESTROVA_ROOT to its output. */
#include <stdio.h>
#include <stdlib.h>

int main(void)
{
    int c;
    while ((c = getchar()) != EOF && c != '\n') {
    }
    const char* root = getenv("KESTROVA_ROOT");
    char path[4096];
    if (root == NULL || snprintf(path, sizeof path, "%s/reply", root) >= (int)sizeof path)
        return 1;
    FILE* f = fopen(path, "rb");
    if (f == NULL)
        return 1;
    char buffer[8192];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        fwrite(buffer, 1, n, stdout);
    fclose(f);
    return 0;
}
