// zolt: the front end for real music files over the removal engines.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/standard_descriptors.h"
#include "zolt/jobs.h"
#include "zolt/options.h"
#include "zolt/output_names.h"

int main(int argc, char** argv)
{
    openClosedStandardDescriptors();
    ZoltOptions options;
    int status = parseOptions(argc, argv, options);
    if (status != optionsRun) return status;

    std::vector<FileJob> jobs;
    std::vector<std::string> clashes;
    std::string error;
    if (!planJobs(options, jobs, clashes, error)) {
        std::fprintf(stderr, "zolt: %s\n", error.c_str());
        return exitFileFailed;
    }
    // A closed pipe ends a child (its status says so); the parent itself writes only to stderr.
    signal(SIGPIPE, SIG_IGN);
    int parallel = options.jobs > 0 ? options.jobs : defaultParallel();
    int interruptSignal = 0;
    std::vector<JobResult> results = runJobs(jobs, clashes, options, parallel, interruptSignal);

    std::vector<std::string> failed;
    bool brokenPipe = false, interrupted = interruptSignal != 0;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        brokenPipe = brokenPipe || results[j].brokenPipe;
        if (results[j].status >= 128) interrupted = true;
        else if (results[j].status != exitSuccess && !results[j].brokenPipe) failed.push_back(jobs[j].input);
    }
    if (interrupted) return interruptSignal ? 128 + interruptSignal : exitInterrupted;
    if (jobs.size() > 1 && !failed.empty()) {
        std::string names;
        for (const std::string& f : failed) names += "\n  " + f;
        std::fprintf(stderr, "zolt: %zu of %zu files failed:%s\n", failed.size(), jobs.size(), names.c_str());
    }
    return failed.empty() && !brokenPipe ? exitSuccess : exitFileFailed;
}
