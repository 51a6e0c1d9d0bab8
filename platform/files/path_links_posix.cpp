#include "platform/files/path_links.h"
#include "platform/files/path_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

namespace {

// The folder the walk stands in, held open so that each step is taken from it and not by name
// from the root again.
class WalkFolder {
public:
    ~WalkFolder() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool OpenRoot() { return Replace(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); }
    bool Enter(const std::string& name) {
        return Replace(::openat(fd_, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    int fd() const { return fd_; }

private:
    bool Replace(int fd) {
        if (fd < 0)
            return false;
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
        return true;
    }
    int fd_ = -1;
};

PathWalk Stop(PathWalkOutcome outcome, const std::string& at, int error = 0) {
    PathWalk walk;
    walk.outcome = outcome;
    walk.at = at;
    walk.systemError = error;
    return walk;
}

// What a name is, without following it when it is a link.
PathWalkOutcome KindOutcome(const struct stat& info) {
    if (S_ISLNK(info.st_mode))
        return PathWalkOutcome::Link;
    if (!S_ISDIR(info.st_mode))
        return PathWalkOutcome::NotFolder;
    return PathWalkOutcome::NoLink;
}

}  // namespace

PathWalk WalkPathWithoutLinks(const std::string& absolutePath) {
    if (absolutePath.empty() || absolutePath[0] != '/')
        return Stop(PathWalkOutcome::Unreadable, absolutePath, EINVAL);
    WalkFolder folder;
    if (!folder.OpenRoot())
        return Stop(PathWalkOutcome::Unreadable, "/", errno);
    std::string walked;
    for (const std::string& name : PathNames(absolutePath)) {
        if (name == "." || name == "..")
            return Stop(PathWalkOutcome::Unreadable, walked + "/" + name, EINVAL);
        const std::string here = walked + "/" + name;
        struct stat info {};
        if (::fstatat(folder.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return Stop(PathWalkOutcome::Unreadable, here, errno);
            PathWalk walk;
            walk.at = walked.empty() ? "/" : walked;
            return walk;
        }
        if (const PathWalkOutcome kind = KindOutcome(info); kind != PathWalkOutcome::NoLink)
            return Stop(kind, here);
        if (!folder.Enter(name)) {
            // The name may have been swapped for a link or a file between the look and the step.
            const int error = errno;
            if (::fstatat(folder.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                KindOutcome(info) != PathWalkOutcome::NoLink)
                return Stop(KindOutcome(info), here);
            return Stop(PathWalkOutcome::Unreadable, here, error);
        }
        walked = here;
    }
    PathWalk walk;
    walk.at = walked.empty() ? "/" : walked;
    walk.exists = true;
    return walk;
}

}  // namespace plat
