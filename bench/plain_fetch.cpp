// The yardstick of the harvest: every address of a list fetched with
// libcurl's multi interface, N at a time, the bodies counted and dropped.
// Nothing is parsed or kept.
//
// usage: plain_fetch URLS-FILE [PARALLEL]   (default 10)

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

size_t Count(char *, size_t Size, size_t Items, void *Total)
{
    *static_cast<size_t *>(Total) += Size * Items;
    return Size * Items;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2)
        return 2;
    std::ifstream In(argv[1]);
    std::vector<std::string> Urls;
    for (std::string Line; std::getline(In, Line);)
        if (!Line.empty())
            Urls.push_back(Line);
    const int Parallel = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURLM *Multi = curl_multi_init();
    size_t Bytes = 0, Next = 0, Failed = 0;
    int Running = 0;
    const auto Add = [&] {
        CURL *Easy = curl_easy_init();
        curl_easy_setopt(Easy, CURLOPT_URL, Urls[Next++].c_str());
        curl_easy_setopt(Easy, CURLOPT_WRITEFUNCTION, Count);
        curl_easy_setopt(Easy, CURLOPT_WRITEDATA, &Bytes);
        curl_multi_add_handle(Multi, Easy);
        ++Running;
    };
    while (Next < Urls.size() && Running < Parallel)
        Add();
    while (Running > 0) {
        int Still = 0;
        curl_multi_perform(Multi, &Still);
        int Left = 0;
        while (CURLMsg *M = curl_multi_info_read(Multi, &Left)) {
            if (M->msg != CURLMSG_DONE)
                continue;
            Failed += M->data.result != CURLE_OK;
            curl_multi_remove_handle(Multi, M->easy_handle);
            curl_easy_cleanup(M->easy_handle);
            --Running;
            if (Next < Urls.size())
                Add();
        }
        if (Running > 0)
            curl_multi_poll(Multi, nullptr, 0, 1000, nullptr);
    }
    curl_multi_cleanup(Multi);
    curl_global_cleanup();
    std::printf("%zu bytes, %zu failed\n", Bytes, Failed);
    return Failed == 0 ? 0 : 1;
}
