/*
 * Turns the results of a run into the report, the closing lines on standard error and the exit
 * status. One pass over the inputs sorts each into a single outcome, filling the report line, the
 * counters and the name lists together; everything after the loop reads only those. An
 * interruption is handled before the other messages and returns its own status, so the disk,
 * failure and skip lines appear only in runs that were not interrupted.
 */
#include "zolt/batch_summary.h"

#include <cstdio>

#include "zolt/job_report.h"

namespace {

std::string nameList(const std::vector<std::string>& names, const char* separator)
{
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : separator) + n;
    return text;
}

}  // namespace

int summarizeBatch(const ZoltOptions& options, const std::vector<BatchInput>& inputs, const std::vector<std::size_t>& jobOf,
                   const std::vector<FileJob>& jobs, const std::vector<std::string>& clashes,
                   const std::vector<JobResult>& results, bool manyInputs, int interruptSignal, bool diskFull)
{
    std::vector<std::string> failed, stopped;
    std::string error;
    std::size_t skipped = 0;
    for (const BatchInput& input : inputs) skipped += !input.skipped.empty();
    std::vector<ReportLine> report;
    std::size_t done = 0, existing = 0, notStarted = 0;
    bool brokenPipe = false, interrupted = interruptSignal != 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        ReportLine line;
        line.input = inputs[i].path;
        // The input's own failure and skip are tested first because such an input has no job:
        // jobOf[i] may be used only in the last branch.
        if (!inputs[i].failed.empty()) {
            line.status = "failed";
            line.reason = inputs[i].failed;
            failed.push_back(inputs[i].path);
        } else if (!inputs[i].skipped.empty()) {
            line.status = "skipped";
            line.reason = inputs[i].skipped;
        } else {
            const FileJob& job = jobs[jobOf[i]];
            const JobResult& r = results[jobOf[i]];
            for (int k = 0; k < 2; ++k)
                if (!job.outputs[k].empty() || !job.present[k].empty())
                    line.outputs.push_back(job.outputs[k].empty() ? job.present[k] : job.outputs[k]);
            line.seconds = r.seconds;
            brokenPipe = brokenPipe || r.brokenPipe;
            if (job.existing) {
                line.status = "existing";
                ++existing;
            } else if (r.status < 0) {
                line.status = "not started";
                // A negative status marks a job that never ran, and 128 or more one ended by a
                // signal; the order of these tests keeps both out of the failures.
                ++notStarted;
            } else if (r.status >= 128) {
                line.status = "stopped";
                interrupted = true;
                stopped.push_back(job.input);
            } else if (r.status == exitSuccess) {
                ++done;
            } else {
                line.status = "failed";
                line.reason = !clashes[jobOf[i]].empty() ? clashes[jobOf[i]] : r.error;
                // A broken pipe is left out of the list of failed files, yet still makes the exit
                // status a failure through brokenPipe.
                if (!r.brokenPipe) failed.push_back(job.input);
            }
        }
        report.push_back(line);
    }
    if (!options.report.empty() && !writeReport(options.report, report, error)) {
        std::fprintf(stderr, "zolt: %s\n", error.c_str());
        // After an interruption the run goes on to its closing line, so that the interruption
        // decides the exit status rather than the report.
        if (!interrupted) return exitFileFailed;
    }
    // Skipped inputs leave the total, failed ones stay in it: 10 inputs with 2 skipped, 4 done and
    // 3 existing read "7 of 8 files done".
    const std::size_t total = inputs.size() - skipped;
    char counts[160];
    std::snprintf(counts, sizeof counts, "%zu of %zu files done", done + existing, total);
    if (interrupted) {
        std::string text = std::string("zolt: interrupted: ") + counts;
        if (!stopped.empty())
            text += std::string("; stopped, nothing of ") + (stopped.size() == 1 ? "it" : "them") +
                    " left: " + nameList(stopped, ", ");
        if (notStarted) text += "; " + std::to_string(notStarted) + " never started";
        std::fprintf(stderr, "%s\n", text.c_str());
        // Signal 2 gives 130. Without a signal of the run's own, a job that was stopped is what
        // led here.
        return interruptSignal ? 128 + interruptSignal : exitInterrupted;
    }
    if (diskFull) {
        std::fprintf(stderr, "zolt: the disk is full: %s, %zu never started; with --skip-existing the same command "
                             "goes on where this one stopped\n", counts, notStarted);
    }
    if (total > 1 && !failed.empty())
        std::fprintf(stderr, "zolt: %zu of %zu files failed:\n  %s\n", failed.size(), total,
                     nameList(failed, "\n  ").c_str());
    if (options.verbosity > 0 && manyInputs && (skipped || existing)) {
        std::string text = std::string("zolt: ") + counts;
        if (existing) text += " (" + std::to_string(existing) + " already there)";
        if (skipped) text += ", " + std::to_string(skipped) + " skipped (not sound, or outputs of zolt)";
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    // Jobs never started count against success too, so a run cut short by a full disk fails even
    // when no file is listed as failed.
    return failed.empty() && !brokenPipe && notStarted == 0 ? exitSuccess : exitFileFailed;
}
