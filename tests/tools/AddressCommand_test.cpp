// The built pelmweb tool's "uid" and "url" subcommands.
#include <gtest/gtest.h>

#include "PelmwebRunner.h"

namespace {

using pelmweb_test::RunPelmweb;

// The UID keeps the scheme and the server as segments of their own, writes the slash inside the
// path as %2F and repeats the extension at its end: dir/model.vzm becomes dir%2Fmodel.vzm.vzm. The
// second call feeds that UID back, so the escape and the doubled extension must both be undone.
TEST(AddressCommand, ConvertsBothWays) {
  auto uid = RunPelmweb({"uid", "http://srv:8080/dir/model.vzm"});
  EXPECT_EQ(uid.exitCode, 0);
  EXPECT_EQ(uid.out, "UID/http/srv:8080/dir%2Fmodel.vzm.vzm\n");
  auto url = RunPelmweb({"url", "UID/http/srv:8080/dir%2Fmodel.vzm.vzm"});
  EXPECT_EQ(url.exitCode, 0);
  EXPECT_EQ(url.out, "http://srv:8080/dir/model.vzm\n");
}

TEST(AddressCommand, PrintsParts) {
  auto r = RunPelmweb({"uid", "http://srv/d/part.cgm?Nickname=P1&v=2", "--parts"});
  EXPECT_EQ(r.exitCode, 0);
  // The path row has its slash decoded but keeps the doubled extension, while the base name row
  // stays escaped and carries the arguments. The nickname expected is "part", from the file name,
  // although the arguments hold Nickname=P1.
  EXPECT_EQ(r.out,
            "UID/http/srv/d%2Fpart.cgm.cgm?Nickname=P1&v=2\n"
            "protocol  http\n"
            "server    srv\n"
            "path      d/part.cgm.cgm\n"
            "type      cgm\n"
            "base name d%2Fpart.cgm.cgm?Nickname=P1&v=2\n"
            "nickname  part\n"
            "arguments Nickname=P1&v=2\n");
}

TEST(AddressCommand, RefusesWhatIsNotAnAddress) {
  // An address that is refused gives 1; a command line without its address gives 2.
  const struct {
    std::vector<std::string> args;
    int code;
  } rows[] = {
      {{"uid", "http://srv"}, 1},
      {{"uid", "no-scheme"}, 1},
      {{"url", "UID/ftp/srv/a.b.b"}, 1},
      {{"url", "http://srv/a.vzm"}, 1},
      {{"uid"}, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.back());
    auto r = RunPelmweb(row.args);
    EXPECT_EQ(r.exitCode, row.code);
    EXPECT_FALSE(r.err.empty());
  }
}

// A "?" in the server part begins the server's arguments: such an address
// has no path and is refused with its reason, both ways; an address without
// one keeps its UID.
TEST(AddressCommand, AQuestionMarkInTheServerPartIsRefused) {
  const pelmweb_test::RunResult uid = RunPelmweb({"uid", "http://srv?x/dir/m.vzm"});
  EXPECT_EQ(uid.exitCode, 1);
  EXPECT_EQ(uid.out, "");
  EXPECT_NE(uid.err.find("begins its arguments, so the address has no path: http://srv?x/dir/m.vzm"),
            std::string::npos)
      << uid.err;
  EXPECT_EQ(RunPelmweb({"url", "UID/http/srv?x/dir%2Fm.vzm.vzm"}).exitCode, 1);
  // Here the "?" comes after the path, so it is carried over unescaped.
  const pelmweb_test::RunResult plain = RunPelmweb({"uid", "http://srv/dir/m.vzm?x=1"});
  EXPECT_EQ(plain.out, "UID/http/srv/dir%2Fm.vzm.vzm?x=1\n");
}

}  // namespace
