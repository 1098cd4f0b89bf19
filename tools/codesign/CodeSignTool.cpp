// zento-codesign: signs a bundle with a private key file and verifies one against trust anchors.
//   zento-codesign keygen --out <private.pem> [--public <public.pem>]
//   zento-codesign sign --key <private.pem> --identifier <id> --team <team> <bundle>
//   zento-codesign verify --anchors <public.pem> --identifier <id> --team <team> <bundle>
// Exit status 0 on success, 1 when signing or verification fails, 2 on bad use. The private key
// is never printed, and its bytes are wiped from memory after use.

#include "AtomicFile.h"
#include "CodeSignature.h"

#include <cstdio>
#include <map>
#include <openssl/crypto.h>
#include <string>
#include <vector>

namespace {

// Prints the help to stderr and returns 2, so main can end a bad call with one return statement.
// Stdout carries only the result line of a successful verify.
int usage() {
    std::fputs("usage: zento-codesign keygen --out <private.pem> [--public <public.pem>]\n"
               "       zento-codesign sign --key <private.pem> --identifier <id> --team <team> "
               "<bundle>\n"
               "       zento-codesign verify --anchors <public.pem> --identifier <id> "
               "--team <team> <bundle>\n",
               stderr);
    return 2;
}

struct Arguments {
    std::map<std::string, std::string> options;
    std::vector<std::string> positional;
};

// Starts at index 2, after the program name and the command. For "sign --key k.pem --team T app"
// it yields options key=k.pem and team=T, and one positional, app. A repeated option keeps its
// last value.
bool parse(int argc, char** argv, Arguments& out) {
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) == 0) {
            // Every option takes a value, so one that ends the command line is bad use.
            if (i + 1 >= argc)
                return false;
            // The two dashes are dropped so that main can look up plain names, and ++i steps past
            // the value so that it is not read again as a positional.
            out.options[arg.substr(2)] = argv[++i];
        } else {
            out.positional.push_back(arg);
        }
    }
    return true;
}

// Holds key material and wipes it when done.
struct Secret {
    std::string bytes;
    // OPENSSL_cleanse is used because a plain memset just before the memory is freed may be
    // optimised away. As a destructor it runs on every return from the scope that holds the key.
    ~Secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

int fail(const std::string& message) {
    std::fprintf(stderr, "zento-codesign: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    Arguments args;
    if (!parse(argc, argv, args))
        return usage();
    // Gives a null pointer for an option that was not passed, which keeps "absent" apart from
    // "passed but empty". The pointers lead into args.options, so that map must not change while
    // they are in use.
    auto option = [&](const char* name) -> const std::string* {
        const auto it = args.options.find(name);
        return it == args.options.end() ? nullptr : &it->second;
    };

    if (command == "keygen") {
        const std::string* out = option("out");
        if (!out || !args.positional.empty())
            return usage();
        Secret key{zs::CodeSignature::generateSigningKeyPem()};
        std::string error;
        // An empty key counts as failed generation and stops before the file is touched. Mode 0600
        // lets only the owner read and write the private key.
        if (key.bytes.empty() || !zs::AtomicFile::write(*out, key.bytes, &error, 0600))
            return fail("cannot write the key: " + error);
        // The public half is derived from the key just written. If this part fails, the exit
        // status is 1 although the private key file is already in place.
        if (const std::string* pub = option("public")) {
            const auto raw = zs::CodeSignature::publicKeyOfSigningKey(key.bytes);
            if (!raw ||
                !zs::AtomicFile::write(*pub, zs::CodeSignature::publicKeyPem(*raw), &error, 0644))
                return fail("cannot write the public key: " + error);
        }
        return 0;
    }

    // These checks come before the command is told apart, because sign and verify both need an
    // identifier, a team and exactly one bundle path.
    const std::string* identifier = option("identifier");
    const std::string* team = option("team");
    if (!identifier || !team || args.positional.size() != 1)
        return usage();
    const std::string& bundle = args.positional.front();

    if (command == "sign") {
        const std::string* keyPath = option("key");
        if (!keyPath)
            return usage();
        // Declared before the read, so whatever the read puts into it is wiped on the failure
        // paths too.
        Secret key;
        if (!zs::AtomicFile::read(*keyPath, key.bytes))
            return fail("cannot read the key file " + *keyPath);
        std::string error;
        if (!zs::CodeSignature::sign(bundle, *identifier, *team, key.bytes, &error))
            return fail(error);
        return 0;
    }
    if (command == "verify") {
        const std::string* anchorsPath = option("anchors");
        if (!anchorsPath)
            return usage();
        std::string pem;
        if (!zs::AtomicFile::read(*anchorsPath, pem))
            return fail("cannot read the anchors file " + *anchorsPath);
        const auto anchors = zs::CodeSignature::parsePublicKeys(pem);
        if (!anchors)
            return fail("the anchors file holds no usable Ed25519 public key");
        const zs::CodeSignatureVerification result =
            zs::CodeSignature::verifyBundle(bundle, {*identifier, *team, *anchors});
        // The error is dereferenced only when ok() is false, so a failed result has to carry one.
        if (!result.ok())
            return fail(std::string(zs::describe(*result.error)) + ": " + result.detail);
        std::printf("%s: valid, identifier %s, team %s\n", bundle.c_str(),
                    result.identifier.c_str(), result.teamIdentifier.c_str());
        return 0;
    }
    // Reached by an unknown command that still passed the shared checks above.
    return usage();
}
