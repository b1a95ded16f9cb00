// Writes its process id to the FIFO named by WORKSPACE_APP_FIFO, then waits to be terminated.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main()
{
    const char* fifo = std::getenv("WORKSPACE_APP_FIFO");
    if (!fifo)
        return 1;
    if (FILE* f = std::fopen(fifo, "w")) {
        std::fprintf(f, "%d\n", static_cast<int>(::getpid()));
        std::fclose(f);
    }
    for (;;)
        ::pause();
}
