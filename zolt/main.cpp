// zolt: the front end for real music files over the removal engines.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/standard_descriptors.h"
#include "zolt/batch_inputs.h"
#include "zolt/batch_summary.h"
#include "zolt/jobs.h"
#include "zolt/options.h"
#include "zolt/output_names.h"
#include "zolt/progress.h"
#include "zolt/shard.h"

// Carries the inputs through gathering, sharding, filtering, planning and running, and returns the
// exit status of summarizeBatch. Three index spaces must stay in step: inputs has every file,
// runnable those still to be handled, and jobs, clashes and results follow the planned jobs, with
// jobOf leading from the first to the others.
int main(int argc, char** argv)
{
    openClosedStandardDescriptors();
    ZoltOptions options;
    int status = parseOptions(argc, argv, options);
    // Any value but optionsRun is already the exit status.
    if (status != optionsRun) return status;

    std::vector<BatchInput> inputs;
    bool manyInputs = false;
    std::string error;
    if (!gatherInputs(options, inputs, manyInputs, error)) {
        std::fprintf(stderr, "zolt: %s\n", error.c_str());
        return exitFileFailed;
    }
    if (options.shardCount > 1) {
        std::vector<std::string> names;
        for (const BatchInput& input : inputs) names.push_back(input.path);
        std::vector<BatchInput> part;
        for (std::size_t i : shardOf(names, options.shardIndex, options.shardCount)) part.push_back(inputs[i]);
        inputs = part;
        // A shard counts as many inputs even when it holds one file or none, so the check below
        // refuses '-o -' for every shard alike.
        manyInputs = true;
    }
    if (manyInputs && options.output == "-") {
        std::fprintf(stderr, "zolt: standard output ('-o -') takes only one input\nRun 'zolt --help' for the options.\n");
        return exitUsage;
    }
    // Raw samples have no container to know them by.
    skipNonSound(inputs, manyInputs && options.rawFormat == 0);

    std::vector<BatchInput> runnable;
    // The value size_t(-1) marks an input without a job: of three inputs with the second skipped,
    // jobOf holds 0, -1, 1.
    std::vector<std::size_t> jobOf(inputs.size(), std::size_t(-1));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!inputs[i].skipped.empty() || !inputs[i].failed.empty()) continue;
        jobOf[i] = runnable.size();
        runnable.push_back(inputs[i]);
    }
    std::vector<FileJob> jobs;
    std::vector<std::string> clashes;
    if (!planJobs(options, runnable, manyInputs, jobs, clashes, error)) {
        std::fprintf(stderr, "zolt: %s\n", error.c_str());
        return exitFileFailed;
    }
    for (const BatchInput& input : inputs) {
        if (!input.failed.empty()) printFileError(input.path, input.failed);
        if (!input.skipped.empty() && options.verbosity > 1)
            std::fprintf(stderr, "%s: skipped: %s\n", input.path.c_str(), input.skipped.c_str());
    }
    // A closed pipe ends a child (its status says so); the parent itself writes only to stderr.
    signal(SIGPIPE, SIG_IGN);
    int parallel = options.jobs > 0 ? options.jobs : defaultParallel();
    int interruptSignal = 0;
    bool diskFull = false;
    // The clashes serve as the skip list of runJobs: a job with a message there is reported as
    // failed and never started.
    std::vector<JobResult> results = runJobs(jobs, clashes, options, parallel, interruptSignal, diskFull);

    return summarizeBatch(options, inputs, jobOf, jobs, clashes, results, manyInputs, interruptSignal, diskFull);
}
