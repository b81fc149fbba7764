#pragma once

// --report FILE: the outcome of every input of a run as JSON lines, for the scripts and job
// schedulers that run zolt: {"input": ..., "outputs": [...], "status": ..., "seconds": ...},
// with "reason" where zolt knows one. Statuses: done, existing (the outputs were there and were
// left alone: done), skipped, failed, stopped (ended by a signal; nothing of it left) and not
// started. Names are JSON strings; a byte that is not UTF-8 stands as the code point of its value.

#include <string>
#include <vector>

struct ReportLine {
    std::string input;
    std::vector<std::string> outputs;
    const char* status = "done";
    std::string reason;
    double seconds = 0;
};

// One line of the report, without its newline.
std::string reportLine(const ReportLine& line);

// Writes the lines to path ("-": standard output): a regular file is replaced whole, through a
// temporary file beside it; anything else (a pipe, a terminal) is written to as it is. Returns
// false with a message.
bool writeReport(const std::string& path, const std::vector<ReportLine>& lines, std::string& error);
