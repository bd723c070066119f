#include "bench/image_load_timing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "device/update_job.h"
#include "image/hex_loader.h"
#include "image/stored_image.h"

namespace tavrix::bench {
namespace {

// Debian's interpreter: the python3 first on PATH may lack the package.
constexpr const char* debianPython = "/usr/bin/python3";

using SteadyClock = std::chrono::steady_clock;

double microsecondsSince(SteadyClock::time_point start, unsigned iterations) {
    return std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count() /
           iterations;
}

}  // namespace

ImageLoadTiming timeImageLoad(unsigned iterations) {
    constexpr unsigned batchSize = 100;
    ImageLoadTiming result;
    result.iterations = iterations;
    result.textBytes = storedImageSize;
    auto job = std::make_unique<UpdateJob>();
    bool allLoaded = true;
    double total = 0;
    double best = 0;
    const std::clock_t cpuStart = std::clock();
    for (unsigned done = 0; done < iterations;) {
        const unsigned batch = std::min(batchSize, iterations - done);
        const auto start = SteadyClock::now();
        for (unsigned i = 0; i < batch; ++i) {
            // As the image check prepares it before every load.
            job->flashImage.fill(0xFF);
            job->pageMap.fill(0);
            allLoaded = loadStoredImage(*job) && allLoaded;
        }
        const double mean = microsecondsSince(start, batch);
        total += mean * batch;
        if (done == 0 || mean < best) best = mean;
        done += batch;
    }
    result.cpuMicroseconds = 1e6 * static_cast<double>(std::clock() - cpuStart) /
                             static_cast<double>(CLOCKS_PER_SEC) / iterations;
    result.loaded = allLoaded;
    result.meanMicroseconds = total / iterations;
    result.bestBatchMicroseconds = best;

    std::size_t sink = 0;
    auto start = SteadyClock::now();
    for (unsigned i = 0; i < iterations; ++i)
        sink += descrambleText(StoredImage, storedImageSize, DescrambleTable).size();
    result.descrambleMicroseconds = microsecondsSince(start, iterations);
    const std::string text = descrambleText(StoredImage, storedImageSize, DescrambleTable);
    start = SteadyClock::now();
    for (unsigned i = 0; i < iterations; ++i) {
        job->flashImage.fill(0xFF);
        job->pageMap.fill(0);
        sink += loadHexText(text, job->flashImage, job->pageMap);
    }
    result.parseMicroseconds = microsecondsSince(start, iterations);
    if (sink == 0) result.loaded = false;  // keeps the loops from being optimised away
    return result;
}

std::optional<double> timeIntelhexRead(unsigned iterations) {
    if (!std::filesystem::exists(debianPython)) return std::nullopt;
    const std::filesystem::path textFile =
        std::filesystem::temp_directory_path() / "tavrix_bench_image.hex";
    {
        std::ofstream out(textFile, std::ios::binary);
        out << descrambleText(StoredImage, storedImageSize, DescrambleTable);
        if (!out) return std::nullopt;
    }
    const std::string command = std::string(debianPython) + " " + TAVRIX_INTELHEX_SCRIPT + " " +
                                textFile.string() + " " + std::to_string(iterations) +
                                " 2>/dev/null";
    std::optional<double> result;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        double microseconds = 0;
        if (std::fscanf(pipe, "%lf", &microseconds) == 1) result = microseconds;
        if (pclose(pipe) != 0) result.reset();
    }
    std::filesystem::remove(textFile);
    return result;
}

}  // namespace tavrix::bench
