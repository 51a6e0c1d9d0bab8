#pragma once
// The pages of the wizard and the identifiers of the controls the launcher addresses. A theme
// names its controls by "func" (ControlIdFromName); these are the identifiers those names give.
#include <cstdint>

namespace wiz {

// Pages of a multi-page theme.
inline constexpr int32_t kPageTerms = 1;
inline constexpr int32_t kPageFolder = 2;
inline constexpr int32_t kPageDownload = 3;
inline constexpr int32_t kPageFinish = 4;
inline constexpr int32_t kPageMessage = 5;
inline constexpr int32_t kPageUninstall = 6;
inline constexpr int32_t kPageResult = 7;
inline constexpr int32_t kPageShortcuts = 8;
inline constexpr int32_t kPageWait = 9;
inline constexpr int32_t kPageApps = 10;
inline constexpr int32_t kPageFirst = 11;
// Pages of a single-page theme.
inline constexpr int32_t kSinglePageMessage = 1;
inline constexpr int32_t kSinglePageUninstall = 2;
inline constexpr int32_t kSinglePageResult = 3;
inline constexpr int32_t kSinglePageInstaller = 4;

enum ControlId : int32_t {
    kClose = 12345,
    kCloseUninstall = 12346,
    kDisagree = 12347,
    kAgree = 12348,
    kBack = 12349,
    kNext = 12350,
    kSingleCancelUpdate = 12351,
    kSingleCancel = 12352,
    kSingleBrowse = 12353,
    kSingleInstall = 12354,
    kSingleTermsCheck = 12355,
    kSingleDetailsCheck = 12356,
    kSingleGuestCheck = 12357,
    kSingleDesktopCheck = 12358,
    kSingleProgramsCheck = 12359,
    kSingleStartMenuCheck = 12360,
    kSingleGuestHelp = 12361,
    kSingleTermsButton = 12362,
    kSingleProgress = 12363,
    kSingleStatus = 12364,
    kSingleFolder = 12365,
    kSingleSettingsSprite = 12366,
    kSingleBusy = 12367,
    kSingleShortcutsCaption = 12368,
    kSingleClientCaption = 12369,
    kLanguage = 12370,
    kLanguageButton1 = 12371,
    kLanguageButton8 = 12378,
    kBackIcons = 12379,
    kNextIcons = 12380,
    kCancelIcons = 12381,
    kPortableHelp = 12382,
    kBackApps = 12383,
    kNextApps = 12384,
    kCancelApps = 12385,
    kAppHelp1 = 12386,
    kAppHelp3 = 12388,
    kAppCheck1 = 12389,
    kAppCheck3 = 12391,
    kCancelFolder = 12392,
    kCancelDownload = 12393,
    kCancelWait = 12394,
    kCancelFirst = 12395,
    kChangeFolder = 12396,
    kGuestCheck = 12397,
    kLaunch = 12398,
    kUninstall = 12399,
    kCancelUninstall = 12400,
    kDesktopCheck = 12401,
    kProgramsCheck = 12402,
    kStartMenuCheck = 12403,
    kMessageList = 12404,
    kMessageErrorList = 12405,
    kMessageErrorSprite = 12406,
    kTermsList = 12407,
    kResultList = 12408,
    kFolder = 12409,
    kDownloadInfo = 12410,
    kWaitInfo = 12411,
    kDownloadProgress = 12412,
    kWaitProgress = 12413,
    kFirstPageInfo = 12416,
    kBoxYes = 12417,
    kBoxNo = 12418,
    kBoxOk = 12419,
    kBoxRetry = 12420,
    kBoxCancel = 12421,
    kBoxEdit = 12422,
    kBoxLink = 12423,
    kBoxEditCaption = 12424,
    kHeadlineTerms = 12426,
    kHeadlineIcons = 12427,
    kHeadlineFolder = 12428,
    kHeadlineDownload = 12429,
    kHeadlineFinish = 12430,
    kHeadlineUninstall = 12431,
    kHeadlineResult = 12432,
    kHeadlineWait = 12433,
    kHeadlineApps = 12434,
    kHeadlineFirst = 12435,
    kClickLaunchText = 12438,
    kCompletedText = 12439,
    kProgramWillText = 12440,
    kWantUninstallText = 12441,
    kUninstallPathText = 12442,
    // Our additions: the speed and time left of a download, and the speed limit choice.
    kDownloadSpeedInfo = 12450,
    kSpeedLimit = 12451,
    kSpeedLimitCaption = 12452,
};

// Message-box purposes: what the box's buttons do.
enum BoxPurpose : int32_t {
    kPurposeDefault = 0,
    kPurposeRuntimeUpdate = 1,
    kPurposeServerInput = 2,
    kPurposeFolder = 3,
    kPurposeLicense = 5,
    kPurposeManifest = 6,
    kPurposeFiles = 7,
    kPurposeAssistantWorks = 8,
    kPurposeAssistant = 9,
    kPurposeFatal = 10,
    // Ours: the administrator cannot be asked; Yes installs as a portable installation.
    kPurposePortableOffer = 11,
};

// Box types: which buttons show.
enum BoxType : int32_t { kBoxTypeOk = 0, kBoxTypeYesNo = 4, kBoxTypeRetryCancel = 5 };

// What the box shows besides its text.
enum BoxExtra : int32_t { kBoxExtraNone = 0, kBoxExtraInput = 1, kBoxExtraLink = 2 };

}  // namespace wiz
