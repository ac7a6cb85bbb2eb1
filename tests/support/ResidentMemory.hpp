#pragma once

#include <cstdio>
#include <unistd.h>

// The memory the system holds for this process now (its resident set), bytes; 0 when it cannot
// be read.
inline long resident_bytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE);
}
