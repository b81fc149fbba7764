#pragma once

// A program started with standard input, output or error closed would hand those numbers to
// the first files it opens, and every later use of descriptors 0 to 2 (console text, a
// duplicate of standard error) would land in them. Each that is closed is opened on
// /dev/null, as a console nobody reads.
void openClosedStandardDescriptors();
