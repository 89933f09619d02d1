// The yardstick for bench_extract: the extractor's expression run by
// PCRE2-JIT over whole files, printing what `vexlune-cli extract --records`
// prints (ip<TAB><TAB>port or <TAB>domain<TAB>port per match). A file is read
// in one go into a buffer of its size, and the output goes out through a
// large stdio buffer: the fast, ordinary way to drive PCRE2.

#include "core/proxies/uParser.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    int Error = 0;
    PCRE2_SIZE Offset = 0;
    pcre2_code *Code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(TProxyParser::Pcre2Expression()),
                      PCRE2_ZERO_TERMINATED, PCRE2_CASELESS, &Error, &Offset, nullptr);
    if (!Code || pcre2_jit_compile(Code, PCRE2_JIT_COMPLETE) != 0) {
        std::fprintf(stderr, "pcre2_extract: no JIT\n");
        return 2;
    }
    pcre2_match_data *Data = pcre2_match_data_create_from_pattern(Code, nullptr);
    pcre2_match_context *Context = pcre2_match_context_create(nullptr);
    pcre2_jit_stack *Stack = pcre2_jit_stack_create(32 * 1024, 64 * 1024 * 1024, nullptr);
    pcre2_jit_stack_assign(Context, nullptr, Stack);
    static char OutBuffer[256 * 1024];
    std::setvbuf(stdout, OutBuffer, _IOFBF, sizeof OutBuffer);

    int Rc = 0;
    for (int I = 1; I < argc; ++I) {
        const int Fd = open(argv[I], O_RDONLY);
        struct stat Info;
        if (Fd < 0 || fstat(Fd, &Info) != 0) {
            std::perror(argv[I]);
            Rc = 1;
            continue;
        }
        std::vector<char> Text(size_t(Info.st_size));
        size_t Got = 0;
        while (Got < Text.size()) {
            const ssize_t N = read(Fd, Text.data() + Got, Text.size() - Got);
            if (N <= 0)
                break;
            Got += size_t(N);
        }
        close(Fd);
        // The extractor's text ends at its first NUL.
        size_t Length = Got;
        if (const void *Nul = std::memchr(Text.data(), 0, Got))
            Length = size_t(static_cast<const char *>(Nul) - Text.data());

        const auto Subject = reinterpret_cast<PCRE2_SPTR>(Text.data());
        PCRE2_SIZE Start = 0;
        for (;;) {
            const int M = pcre2_jit_match(Code, Subject, Length, Start, 0, Data, Context);
            if (M < 0) {
                if (M != PCRE2_ERROR_NOMATCH) {
                    std::fprintf(stderr, "pcre2_extract: error %d\n", M);
                    Rc = 1;
                }
                break;
            }
            const PCRE2_SIZE *V = pcre2_get_ovector_pointer(Data);
            const bool IsIP = V[4] != PCRE2_UNSET;
            if (IsIP) {
                fwrite_unlocked(Text.data() + V[4], 1, V[5] - V[4], stdout);
                fwrite_unlocked("\t\t", 1, 2, stdout);
            } else {
                putc_unlocked('\t', stdout);
                fwrite_unlocked(Text.data() + V[6], 1, V[7] - V[6], stdout);
                putc_unlocked('\t', stdout);
            }
            fwrite_unlocked(Text.data() + V[18], 1, V[19] - V[18], stdout);
            putc_unlocked('\n', stdout);
            Start = V[1];
        }
    }
    pcre2_jit_stack_free(Stack);
    pcre2_match_context_free(Context);
    pcre2_match_data_free(Data);
    pcre2_code_free(Code);
    return std::fflush(stdout) == 0 ? Rc : 1;
}
