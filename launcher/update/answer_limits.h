#pragma once
// The most bytes the launcher keeps of each answer it holds in memory, set on the request before
// anything is received. Each counts the body as handed on, that is after decoding, so that a small
// compressed answer cannot unfold past it. File parts are not held: they go to disk as they arrive
// (range_guard.h).
#include <cstdint>

#include "launcher/update/manifest_archive.h"

// update.rxml or update.xml: below the manifest's own ceiling, so that holding the largest answer
// and the transfer's buffers stays under 64 MiB (a real manifest is a few megabytes; the archive
// form is smaller still).
inline constexpr uint32_t kMaxManifestAnswerBytes = 60u << 20;
static_assert(kMaxManifestAnswerBytes <= kMaxManifestBytes);
// The license text: a page of terms, rich text included.
inline constexpr uint32_t kMaxLicenseAnswerBytes = 1u << 20;
// The server-URL list: a few faces with their addresses.
inline constexpr uint32_t kMaxServerListAnswerBytes = 1u << 20;
// The operating-system update package (held whole until it is saved).
inline constexpr uint32_t kMaxSystemPackageAnswerBytes = 256u << 20;
// The affiliate update answer (no operation asks for it).
inline constexpr uint32_t kMaxAffiliateAnswerBytes = 1u << 20;
// The body of an error or redirect answer: the maintenance text of a 503, a redirect's page.
inline constexpr uint32_t kMaxErrorAnswerBytes = 64 * 1024;

// The error a request ends with when its answer outgrows its ceiling (the system's "file too
// large").
inline constexpr uint32_t kErrorAnswerTooLarge = 223;
