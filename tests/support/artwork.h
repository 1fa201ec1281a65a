#pragma once
// Whether the program under test carries the show's own artwork, the files in data/. The golden
// frame lists and the music's sync plan belong to that artwork: their tests are skipped, with
// the reason this gives, when the build appends other artwork (QUENMAR_LOGO, QUENMAR_TEXTURE,
// QUENMAR_MODULE), so that `make test` passes with a user's own.
//
//   if (const std::string other = test::OtherArtwork({test::Artwork::kLogo}); !other.empty())
//       GTEST_SKIP() << other;
#include <initializer_list>
#include <string>

namespace test {

enum class Artwork { kLogo, kTexture, kModule };

// Empty when each of `pieces` that the build appended is its file in data/, byte for byte;
// otherwise why a test of the show's own artwork does not apply, naming the pieces that differ.
std::string OtherArtwork(std::initializer_list<Artwork> pieces);

}  // namespace test
