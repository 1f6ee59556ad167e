/*
 * Swaps game functions for recorders and answers queries about the calls they caught. The
 * overloads that take a name end in the one that takes a GuestFn, whose closure fills a
 * RecordedCall and appends it to calls_; the queries copy matches out of that list. Each closure
 * holds a pointer to its GameDoubles, which is why the destructor removes them.
 */
#include "tests/support/game_doubles.h"

#include <gtest/gtest.h>

#include <utility>

namespace gm3::test {

Words RecordedCall::args(int n) const {
  Words out;
  for (int k = 0; k < n && k < 8; ++k) out.push_back(k < 4 ? a[k] : t[k - 4]);
  return out;
}

GameDoubles::~GameDoubles() {
  for (GuestFn fn : installed_) remove_game_double(fn);
}

GameDoubles& GameDoubles::stub(std::string_view name, uint32_t v0) {
  return stub(name, [v0](Ctx* ctx, RecordedCall&) { ctx->set_v0(v0); });
}

GameDoubles& GameDoubles::stub(std::string_view name, Body body) {
  const GuestFn fn = find_game_function_by_name(name);
  if (!fn) {
    ADD_FAILURE() << "no game function is named " << name;
    return *this;
  }
  return stub(fn, name, std::move(body));
}

GameDoubles& GameDoubles::stub(GuestFn fn, std::string_view shown_name, Body body) {
  std::string name(shown_name);
  install_game_double(fn, [this, name, body = std::move(body)](Ctx* ctx) {
    RecordedCall call;
    call.name = name;
    for (int k = 0; k < 4; ++k) {
      call.a[k] = ctx->r32(kA0 + k);
      call.t[k] = ctx->r32(kT0 + k);
    }
    call.ra = ctx->ra();
    // The arguments are captured before the body can change the registers, and the record is
    // appended after it, so a doubled call made inside a body is listed ahead of the outer one.
    if (body) body(ctx, call);
    calls_.push_back(std::move(call));
  });
  installed_.push_back(fn);
  return *this;
}

std::vector<std::string> GameDoubles::names() const {
  std::vector<std::string> out;
  for (const RecordedCall& c : calls_) out.push_back(c.name);
  return out;
}

std::vector<RecordedCall> GameDoubles::calls_of(std::string_view name) const {
  std::vector<RecordedCall> out;
  for (const RecordedCall& c : calls_) {
    if (c.name == name) out.push_back(c);
  }
  return out;
}

std::vector<Words> GameDoubles::args_of(std::string_view name, int n) const {
  std::vector<Words> out;
  for (const RecordedCall& c : calls_) {
    if (c.name == name) out.push_back(c.args(n));
  }
  return out;
}

}  // namespace gm3::test
