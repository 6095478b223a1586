// Reads the pages listed in LIST (numbers, one a line) from FILE and
// nothing else, as a seek's reads at their cheapest: in ascending order,
// one request per run of neighbouring pages; what the system holds at once,
// the rest after announcing all of it, so a cold file is fetched in
// parallel. The yardstick dorvak-db's seek is held to.
//
//   seek_pages FILE TEXT > LIST; read_pages FILE LIST
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: read_pages FILE LIST\n");
        return 2;
    }
    constexpr long kPage = 4096;
    std::vector<long> pages;
    std::FILE* list = std::fopen(argv[2], "r");
    if (!list) return 1;
    for (long p; std::fscanf(list, "%ld", &p) == 1;) pages.push_back(p);
    std::fclose(list);
    std::sort(pages.begin(), pages.end());
    int fd = ::open(argv[1], O_RDONLY);
    if (fd < 0) return 1;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    struct Run {
        long first, count;
    };
    std::vector<Run> runs, missed;
    for (std::size_t i = 0; i < pages.size();) {
        std::size_t j = i + 1;
        while (j < pages.size() && pages[j] == pages[j - 1] + 1 && j - i < 64) ++j;
        runs.push_back({pages[i], long(j - i)});
        i = j;
    }
    std::vector<char> buffer(64 * kPage);
    long sum = 0;
    for (const Run& r : runs) {
        struct iovec v{buffer.data(), std::size_t(r.count * kPage)};
        if (::preadv2(fd, &v, 1, r.first * kPage, RWF_NOWAIT) == r.count * kPage)
            sum += buffer[0];
        else
            missed.push_back(r);
    }
    for (const Run& r : missed) ::posix_fadvise(fd, r.first * kPage, r.count * kPage, POSIX_FADV_WILLNEED);
    for (const Run& r : missed)
        if (::pread(fd, buffer.data(), r.count * kPage, r.first * kPage) > 0) sum += buffer[0];
    ::close(fd);
    return sum == 12345 ? 3 : 0;  // keeps the reads from being optimised away
}
