// publisher: turns a folder of game files into packages and an update manifest, ready to be
// served by any static web server.
#include <iostream>
#include <string>
#include <vector>

#include "tools/publisher/publish.h"
#include "tools/publisher/publish_options.h"
#include "tools/publisher/signing.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    PublishOptions options;
    std::string error;
    switch (ParsePublishOptions(args, options, error)) {
        case ParseOutcome::Help:
            std::cout << kPublisherHelp;
            return 0;
        case ParseOutcome::Error:
            std::cerr << "publisher: " << error << "\n(publisher --help shows the options)\n";
            return 2;
        case ParseOutcome::GenerateKey:
            return GenerateKeyFile(options.generateKeyFile, std::cout, std::cerr);
        case ParseOutcome::Run:
            break;
    }
    return Publish(options, std::cout, std::cerr);
}
