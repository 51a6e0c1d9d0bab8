#pragma once
// The first call of both programs' mains, before anything else is opened.

namespace plat {

// Makes a broken or missing standard stream harmless: a write to a closed pipe fails with an
// error instead of ending the process (SIGPIPE is ignored; children get the default back), and
// descriptors 0, 1 and 2 that the starter left closed are opened on /dev/null, so that no file
// opened later takes their number and receives what is meant for standard error.
void PrepareStandardStreams();

}  // namespace plat
