// Hostile starts of the built executable: through the dynamic loader, from a
// memfd, with a wrong argv[0] with and without /proc. The intro changes no
// file but its own, and where it cannot tell its own file for certain it
// says so and runs as on a disk it cannot write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "scratch_disk.h"

namespace {

constexpr const char* kLoader = "/lib64/ld-linux-x86-64.so.2";
constexpr int kCannotStart = 98;  // the child could not set the start up

// What a child does to start the intro: it is in the scratch folder, with
// the environment set, and execs (or exits with kCannotStart).
using Start = std::function<void(const scratch::Folder&, char** env)>;

struct StartCase {
  const char* what;
  Start start;
  bool remembers;  // the intro found its file and rewrote the settings byte
  int exit_code;
};

void ExecLoader(const scratch::Folder& f, char** env) {
  std::string loader = f / "L", intro = f / "bbsintro";
  char* argv[] = {loader.data(), intro.data(), nullptr};
  execve(loader.c_str(), argv, env);
}

void ExecMemfd(const scratch::Folder& f, char** env) {
  int fd = memfd_create("bbsintro", 0);
  auto bytes = scratch::ReadAll(f / "bbsintro");
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) return;
  // A file of the name the program was started by, in the current folder.
  if (chdir(f.path().c_str()) != 0 || rename("bbsintro", "original") != 0) return;
  scratch::WriteAll("bbsintro", scratch::Pattern(5000));
  char name[] = "bbsintro";
  char* argv[] = {name, nullptr};
  fexecve(fd, argv, env);
}

void ExecWrongName(const scratch::Folder& f, char** env) {
  std::string victim = f / "victim", intro = f / "bbsintro";
  char* argv[] = {victim.data(), nullptr};
  execve(intro.c_str(), argv, env);
}

void ExecWrongNameWithoutProc(const scratch::Folder& f, char** env) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers read their options and end their leak check through /proc.
  return;
#endif
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      umount2("/proc", MNT_DETACH) != 0)
    return;
  ExecWrongName(f, env);
}

TEST(OwnImage, AHostileStartChangesNoFileButTheIntrosOwn) {
  const StartCase cases[] = {
      {"through the dynamic loader", ExecLoader, true, 0},
      {"from a memfd named like a file in the folder", ExecMemfd, false, 150},
      {"with argv[0] naming another file", ExecWrongName, true, 0},
      {"with argv[0] naming another file and no /proc", ExecWrongNameWithoutProc, false, 150},
  };
  const auto shipped = scratch::ReadAll(INTRO_EXECUTABLE);
  ASSERT_FALSE(shipped.empty());
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.what);
    scratch::Folder folder;
    scratch::WriteAll(folder / "bbsintro", shipped);
    chmod((folder / "bbsintro").c_str(), 0755);
    scratch::WriteAll(folder / "victim", scratch::Pattern(5000));
    if (access(kLoader, X_OK) == 0) std::filesystem::copy_file(kLoader, folder / "L");
    std::string log = folder.path() + ".log";
    pid_t child = fork();
    if (child == 0) {
      int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      std::string display = "INTRO_DISPLAY=headless", keys = "INTRO_KEYS=0.5:Right 0.6:Down 1:Enter 2:Esc";
      char* env[] = {display.data(), keys.data(), nullptr};
      c.start(folder, env);
      _exit(kCannotStart);
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::string output;
    for (uint8_t byte : scratch::ReadAll(log)) output += char(byte);
    std::filesystem::remove(log);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotStart) {
      std::printf("  skipped \"%s\": the host cannot make that start\n", c.what);
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(status), c.exit_code) << output;
    // Every file but the intro's own is as it was.
    for (const auto& name : scratch::Names(folder.path())) {
      SCOPED_TRACE(name);
      auto bytes = scratch::ReadAll(folder / name);
      if (name == "L")
        EXPECT_EQ(bytes, scratch::ReadAll(kLoader));
      else if (name == "victim" || (name == "bbsintro" && bytes.size() == 5000))
        EXPECT_EQ(bytes, scratch::Pattern(5000));
      else if (name == "bbsintro" || name == "original") {
        ASSERT_EQ(bytes.size(), shipped.size());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end() - 1, shipped.begin()));
        EXPECT_EQ(bytes.back() != shipped.back(), c.remembers);
      } else
        ADD_FAILURE() << "a file the intro made: " << name;
    }
    EXPECT_EQ(output.find("the speed will not be remembered") != std::string::npos, !c.remembers) << output;
  }
}

}  // namespace
