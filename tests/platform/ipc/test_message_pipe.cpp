/*
 * Tests message pipes end to end: a PipeServer is made in a per-test runtime folder, a client end
 * comes from ConnectPipe and a served end from Accept, and every call reports a PipeStatus. The
 * fixture points the runtime folder at a fresh subfolder of a temp dir and clears it again on
 * teardown, so a server's socket file lands at folder_ joined with the pipe name. The cases cover
 * message boundaries and the read limit, time limits and a closed peer, the socket file's mode and
 * removal, refused names, entries planted at the name, stale sockets, and peer rules by user and
 * by process id. Some cases need a second process from OtherUserProcess.
 */
#include "platform/ipc/message_pipe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/ipc/runtime_folder.h"
#include "tests/support/other_user.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Copies the characters as bytes with no terminator, so Bytes("x|y") is exactly three bytes.
std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

class MessagePipeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Open to other users only so that the cases with a second user can reach the folder.
        fs::permissions(temp_.path(), fs::perms(0755));
        folder_ = temp_ / "run";
        fs::create_directory(folder_);
        // 01777 is writable by all with the sticky bit, as /tmp is: a second user can make and
        // reach sockets here, yet only the owner of an entry can remove it.
        fs::permissions(folder_, fs::perms(01777));
        plat::SetRuntimeFolder(folder_);
    }
    // Puts the runtime folder back to its default so that later suites do not resolve pipe names
    // inside this test's folder.
    void TearDown() override { plat::SetRuntimeFolder({}); }

    // A server and a connected pair of ends of the pipe "test".
    void Connect() {
        plat::PipeStatus status = plat::PipeStatus::Failed;
        // The full "\\.\pipe\" form and the bare "test" of the next call name the same pipe, so
        // the prefix is accepted and dropped.
        server_ = plat::PipeServer::Create("\\\\.\\pipe\\test", &status);
        ASSERT_TRUE(server_) << plat::PipeStatusText(status);
        // The client connects before Accept is called; the connection waits at the listening
        // socket and Accept then takes it.
        client_ = plat::ConnectPipe("test", plat::SameUserPeer(), 1000, &status);
        ASSERT_TRUE(client_) << plat::PipeStatusText(status);
        served_ = server_->Accept(plat::SameUserPeer(), 1000, &status);
        // An ASSERT here returns only from Connect, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to stop the whole test.
        ASSERT_TRUE(served_) << plat::PipeStatusText(status);
    }

    testenv::TempDir temp_;
    fs::path folder_;
    std::unique_ptr<plat::PipeServer> server_;
    std::unique_ptr<plat::MessagePipe> client_;
    std::unique_ptr<plat::MessagePipe> served_;
};

TEST_F(MessagePipeTest, MessagesArriveOneByOneWithTheirBoundaries) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    // One byte, exactly the 2048-byte read limit, text with a separator in it, and zero bytes:
    // each Read must return one whole written message, so messages are neither merged nor split.
    const std::vector<std::vector<uint8_t>> messages = {
        Bytes("a"), std::vector<uint8_t>(2048, 0x5A), Bytes("x|y"), std::vector<uint8_t>(3, 0)};
    for (const auto& message : messages)
        ASSERT_EQ(client_->Write(message, 1000), plat::PipeStatus::Ok);
    for (const auto& expected : messages) {
        std::vector<uint8_t> got;
        // The limit equals the largest message, so a message of exactly the limit must pass: the
        // limit is inclusive.
        ASSERT_EQ(served_->Read(got, 2048, 1000), plat::PipeStatus::Ok);
        EXPECT_EQ(got, expected);
    }
    // The other direction as well.
    ASSERT_EQ(served_->Write(Bytes("answer"), 1000), plat::PipeStatus::Ok);
    std::vector<uint8_t> answer;
    ASSERT_EQ(client_->Read(answer, 16, 1000), plat::PipeStatus::Ok);
    EXPECT_EQ(answer, Bytes("answer"));
}

TEST_F(MessagePipeTest, OversizedMessageIsRefusedAndTheNextOneStillArrives) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    // 2049 bytes is one more than the 2048 the reader allows.
    ASSERT_EQ(client_->Write(std::vector<uint8_t>(2049, 1), 1000), plat::PipeStatus::Ok);
    ASSERT_EQ(client_->Write(Bytes("next"), 1000), plat::PipeStatus::Ok);
    std::vector<uint8_t> got;
    // TooLong leaves got empty and drops the whole message, so the next Read yields "next" and not
    // the rest of the long one.
    EXPECT_EQ(served_->Read(got, 2048, 1000), plat::PipeStatus::TooLong);
    EXPECT_TRUE(got.empty());
    ASSERT_EQ(served_->Read(got, 2048, 1000), plat::PipeStatus::Ok);
    EXPECT_EQ(got, Bytes("next"));
}

TEST_F(MessagePipeTest, ReadEndsAtItsTimeLimitOrWhenThePeerCloses) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    std::vector<uint8_t> got;
    // With nothing written, 50 ms pass and the result is TimedOut, which does not count as the
    // peer closing.
    EXPECT_EQ(served_->Read(got, 64, 50), plat::PipeStatus::TimedOut);
    EXPECT_FALSE(served_->PeerClosed());
    // Destroying the client end closes it; after that the served end reports Closed for reads and
    // writes instead of waiting out its time limit.
    client_.reset();
    EXPECT_TRUE(served_->PeerClosed());
    EXPECT_EQ(served_->Read(got, 64, 1000), plat::PipeStatus::Closed);
    EXPECT_EQ(served_->Write(Bytes("late"), 1000), plat::PipeStatus::Closed);
}

TEST_F(MessagePipeTest, SocketFileIsPrivateEvenUnderAnOpenUmaskAndGoesWithTheServer) {
    // umask(0) would leave a socket made with a default mode open to all; the check below still
    // wants 0600, so the server sets the mode itself. The old umask comes back right after Create
    // so that later files are not affected.
    const mode_t previous = umask(0);
    plat::PipeStatus status = plat::PipeStatus::Failed;
    auto server = plat::PipeServer::Create("private", &status);
    umask(previous);
    ASSERT_TRUE(server) << plat::PipeStatusText(status);
    const fs::path socket = folder_ / "private";
    // symlink_status looks at the entry itself, so a link at the name would not pass as a socket.
    ASSERT_TRUE(fs::is_socket(fs::symlink_status(socket)));
    EXPECT_EQ(fs::symlink_status(socket).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    server.reset();
    // Destroying the server removes its socket file.
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
}

TEST_F(MessagePipeTest, NamesThatAreNoPipeNamesAreRefused) {
    // The empty name, the bare prefix, "..", names holding either slash, and a name of 81
    // characters must all be refused.
    const std::vector<std::string> names = {"",    "\\\\.\\pipe\\", "..",
                                            "a/b", "a\\b",          std::string(81, 'n')};
    for (const std::string& name : names) {
        // Starting from Ok means a call that leaves the status untouched fails the check.
        plat::PipeStatus status = plat::PipeStatus::Ok;
        EXPECT_FALSE(plat::PipeServer::Create(name, &status)) << name;
        EXPECT_EQ(status, plat::PipeStatus::BadName) << name;
        EXPECT_FALSE(plat::ConnectPipe(name, plat::SameUserPeer(), 0, &status)) << name;
        EXPECT_EQ(status, plat::PipeStatus::BadName) << name;
    }
}

// Whatever sits at the pipe's name without being our socket stays as it is: it is neither
// replaced by the server nor connected to by a client.
TEST_F(MessagePipeTest, PlantedFilesAtTheNameAreLeftAloneAndNeverFollowed) {
    plat::PipeStatus status = plat::PipeStatus::Failed;
    // A live socket, so that the case with a link to it shows a client does not follow the link
    // and reach a working server.
    auto elsewhere = plat::PipeServer::Create("elsewhere", &status);
    ASSERT_TRUE(elsewhere);
    const fs::path target = temp_ / "target.txt";
    testenv::WriteFileText(target, "keep me");
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> plant;
    };
    const std::vector<Case> cases = {
        {"regular file", [](const fs::path& at) { testenv::WriteFileText(at, "planted"); }},
        {"link to a file", [&](const fs::path& at) { fs::create_symlink(target, at); }},
        {"link to a live socket",
         [&](const fs::path& at) { fs::create_symlink(folder_ / "elsewhere", at); }},
        {"folder", [](const fs::path& at) { fs::create_directory(at); }},
    };
    for (const Case& item : cases) {
        const fs::path at = folder_ / "planted";
        // Clears whatever the previous case planted.
        fs::remove_all(at);
        item.plant(at);
        const auto before = fs::symlink_status(at).type();
        // The server answers InUse and leaves the entry; the client answers Refused, not NotFound,
        // since something is there yet it is not our socket.
        EXPECT_FALSE(plat::PipeServer::Create("planted", &status)) << item.what;
        EXPECT_EQ(status, plat::PipeStatus::InUse) << item.what;
        EXPECT_FALSE(plat::ConnectPipe("planted", plat::SameUserPeer(), 0, &status)) << item.what;
        EXPECT_EQ(status, plat::PipeStatus::Refused) << item.what;
        // The entry's type, read without following links, is unchanged, so nothing was replaced or
        // removed.
        EXPECT_EQ(fs::symlink_status(at).type(), before) << item.what;
    }
    EXPECT_EQ(testenv::ReadFileText(target), "keep me");
    EXPECT_TRUE(fs::is_socket(fs::symlink_status(folder_ / "elsewhere")));
}

TEST_F(MessagePipeTest, StaleSocketIsReplacedButAListeningOneIsNot) {
    plat::PipeStatus status = plat::PipeStatus::Failed;
    auto first = plat::PipeServer::Create("shared", &status);
    ASSERT_TRUE(first);
    // A second server on a name that is listening gets InUse.
    EXPECT_FALSE(plat::PipeServer::Create("shared", &status));
    EXPECT_EQ(status, plat::PipeStatus::InUse);
    {
        // A creator killed while listening leaves its socket behind.
        testenv::OtherUserProcess creator(
            [] { return plat::PipeServer::Create("stale", nullptr).release() ? 0 : 1; }, getuid());
        ASSERT_EQ(creator.Result(), 0);
    }
    ASSERT_TRUE(fs::is_socket(fs::symlink_status(folder_ / "stale")));
    // Replacing the stale socket works, and the connect and Accept below show that the new one
    // really listens.
    auto replacing = plat::PipeServer::Create("stale", &status);
    ASSERT_TRUE(replacing) << plat::PipeStatusText(status);
    auto client = plat::ConnectPipe("stale", plat::SameUserPeer(), 1000, &status);
    ASSERT_TRUE(client) << plat::PipeStatusText(status);
    EXPECT_TRUE(replacing->Accept(plat::SameUserPeer(), 1000, &status));
}

TEST_F(MessagePipeTest, ConnectingToAMissingPipeSaysSo) {
    plat::PipeStatus status = plat::PipeStatus::Ok;
    EXPECT_FALSE(plat::ConnectPipe("nobody_here", plat::SameUserPeer(), 100, &status));
    // NotFound means nothing is at the name, unlike Refused for an entry that is there but fails a
    // check.
    EXPECT_EQ(status, plat::PipeStatus::NotFound);
}

// A process rule names one process: any other one of the same user is turned away on both sides.
TEST_F(MessagePipeTest, PeerOfAnotherProcessIsRefusedWhenOneProcessIsExpected) {
    plat::PipeStatus status = plat::PipeStatus::Failed;
    auto server = plat::PipeServer::Create("one", &status);
    ASSERT_TRUE(server);
    plat::PipePeer someoneElse = plat::SameUserPeer();
    // One above our own pid stands for some other process of the same user.
    someoneElse.pid = static_cast<uint32_t>(getpid()) + 1;
    // The listener is this process, not the pid the rule names, so the client turns it away.
    EXPECT_FALSE(plat::ConnectPipe("one", someoneElse, 100, &status));
    EXPECT_EQ(status, plat::PipeStatus::Refused);

    auto client = plat::ConnectPipe("one", plat::SameUserPeer(), 100, &status);
    ASSERT_TRUE(client);
    // The waiting client is this process too, so Accept with the same rule refuses it.
    EXPECT_FALSE(server->Accept(someoneElse, 200, &status));
    EXPECT_EQ(status, plat::PipeStatus::Refused);

    plat::PipePeer us = plat::SameUserPeer();
    // A rule naming our own pid passes on both sides, and the served end reports that pid.
    us.pid = static_cast<uint32_t>(getpid());
    auto again = plat::ConnectPipe("one", us, 100, &status);
    ASSERT_TRUE(again) << plat::PipeStatusText(status);
    auto served = server->Accept(us, 1000, &status);
    ASSERT_TRUE(served) << plat::PipeStatusText(status);
    EXPECT_EQ(served->PeerProcessId(), static_cast<uint32_t>(getpid()));
}

TEST_F(MessagePipeTest, ListenerOfAnotherUserIsRefused) {
    if (!testenv::OtherUserProcess::Possible())
        GTEST_SKIP() << "needs root to run a second user";
    // Without a uid this runs as a second user. It leaks its server so the socket stays, and
    // ConnectPipe with a same-user rule refuses that listener.
    testenv::OtherUserProcess other(
        [] { return plat::PipeServer::Create("theirs", nullptr).release() ? 0 : 1; });
    ASSERT_EQ(other.Result(), 0);
    plat::PipeStatus status = plat::PipeStatus::Ok;
    EXPECT_FALSE(plat::ConnectPipe("theirs", plat::SameUserPeer(), 100, &status));
    EXPECT_EQ(status, plat::PipeStatus::Refused);
}

TEST_F(MessagePipeTest, ClientOfAnotherUserIsRefused) {
    if (!testenv::OtherUserProcess::Possible())
        GTEST_SKIP() << "needs root to run a second user";
    plat::PipeStatus status = plat::PipeStatus::Failed;
    auto server = plat::PipeServer::Create("ours", &status);
    ASSERT_TRUE(server);
    // Opened up by mistake: the credentials check still keeps the other user out.
    fs::permissions(folder_ / "ours", fs::perms(0666));
    // Read before the child drops to the other user, so the child's rule expects our uid as the
    // listener and its own check passes.
    const uint32_t ourUid = static_cast<uint32_t>(geteuid());
    testenv::OtherUserProcess other([ourUid] {
        // No pid rule, only the listener's uid.
        auto pipe = plat::ConnectPipe("ours", plat::PipePeer{ourUid, std::nullopt}, 100, nullptr);
        // The child returns 0 only after it connected and wrote three bytes, so the refusal below
        // comes from Accept's own check and not from a failed connect.
        return pipe && pipe->Write(std::vector<uint8_t>{1, 2, 3}, 1000) == plat::PipeStatus::Ok
                   ? (pipe.release(), 0)
                   : 1;
    });
    ASSERT_EQ(other.Result(), 0);
    EXPECT_FALSE(server->Accept(plat::SameUserPeer(), 300, &status));
    EXPECT_EQ(status, plat::PipeStatus::Refused);
}

}  // namespace
