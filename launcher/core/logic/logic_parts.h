#pragma once
// The components the logic object owns, kept out of logic.h so that its users do not see every
// subsystem's headers.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <tinyxml2.h>

#include "common/update_signature.h"
#include "launcher/config/language_list.h"
#include "launcher/config/launcher_config.h"
#include "launcher/config/preinit_config.h"
#include "launcher/core/client/client_tasks.h"
#include "launcher/core/headless_progress.h"
#include "launcher/core/launcher_peers.h"
#include "launcher/core/update_progress.h"
#include "launcher/install/assistant_session.h"
#include "launcher/install/uninstaller_thread.h"
#include "launcher/net/httx_transport.h"
#include "launcher/update/checker_thread.h"
#include "launcher/update/digest_memory.h"
#include "launcher/update/downloader.h"
#include "launcher/update/installed_lists.h"
#include "launcher/update/part_stream.h"
#include "launcher/update/ranged_fetch.h"
#include "launcher/update/shared_text.h"
#include "launcher/update/signed_manifest.h"
#include "launcher/update/unpacker_thread.h"
#include "launcher/urls/url_selector.h"
#include "platform/desktop/tray_icon.h"
#include "platform/files/file.h"
#include "platform/files/folder_lock.h"
#include "platform/ipc/message_pipe.h"
#include "platform/process/process.h"
#include "platform/process/standard_streams.h"
#include "platform/threads/named_mutex.h"
#include "platform/threads/thread.h"
#include "skin/archive_helper.h"
#include "skin/fonts.h"

// Refusal lines of the window layer, reported on its socket thread and written to the log by the
// user-interface thread. A flood of refused messages keeps only the first lines until the log has
// them, and counts the rest.
struct RefusedMessages {
    static constexpr size_t kMaxWaiting = 100;
    std::mutex mutex;
    std::vector<std::string> lines;
    size_t dropped = 0;
};

class LogicParts {
public:
    // Holds the process-wide resource archive for the logic object's whole life.
    singleton_ptr<CArchiveHelperRar> archive;
    PreInitConfigResult config;
    LauncherConfig values;
    CLanguageList languages;
    std::string chosenLanguage;
    CThemeFonts fonts;
    // The server-URL list; its cipher key is a setting whose default is the built-in key.
    CUrlSelector urls;
    // The token of the checker's result document (post-update actions); 0: none. A token, not a
    // pointer: a message dropped or arriving late can neither leak nor point at freed memory.
    uintptr_t checkResult = 0;
    // The update cycle: the manifest as received, the last installed one, the checker and its
    // download queue, the unpacker and the byte counters of the progress display.
    SharedText manifestText;
    std::string previousManifest;
    // Signed updates: the publisher's keys (UPDATE_KEYS; none: every manifest is taken as the
    // server gives it), why they cannot be read, the served manifest waiting for its signature,
    // and the stamp of the manifest accepted this run.
    std::vector<UpdatePublicKey> updateKeys;
    std::string updateKeysProblem;
    std::vector<uint8_t> unsignedManifestBytes;
    std::optional<ManifestStamp> acceptedStamp;
    std::shared_ptr<CCheckerThread> checker;
    // What the run's checks learned by reading files, so that a later check skips unchanged ones.
    std::shared_ptr<CDigestMemory> digestMemory = std::make_shared<CDigestMemory>();
    std::shared_ptr<CheckerQueue> queue = std::make_shared<CheckerQueue>();
    std::shared_ptr<CUnpackerThread> unpacker;
    // Fetches changed entries by range before the whole packages are downloaded.
    std::shared_ptr<CRangedFetchThread> rangedFetch;
    // Held from the manifest request to the end of the run.
    plat::FolderLock folderLock;
    // The server path (with the distributor's arguments) of the announced launcher.
    std::string newLauncherPath;
    // How often each item arrived with the wrong size or checksum in this run.
    std::map<std::string, int> wrongArrivals;
    // Root's update of this installation while it runs.
    std::optional<plat::ProcessHandle> elevatedUpdate;
    // Held while this launcher decides beside the other launchers of its program.
    std::optional<plat::NamedMutex> startLock;
    // The copy this run started to rename the installation; a headless run waits for it.
    std::optional<plat::ProcessHandle> renamingCopy;
    LauncherQuestionAnswerer questionAnswerer;
    PeerRequestPacer silentStopPacer;
    // The icon of a silent download in the desktop's notification area.
    std::unique_ptr<plat::TrayIcon> tray;
    // The installed launcher when root's run started: root's run may replace it.
    std::optional<plat::FileIdentity> launcherBeforeRoot;
    UpdateCounters counters;
    // The build the server's manifest announces ("" when it names none).
    std::string clientVersion;
    uint64_t currentBytes = 0;  // bytes of the running request so far
    // Download run mode: the ordering client's pipe, its tasks, and whether one is being worked on.
    std::unique_ptr<plat::MessagePipe> clientPipe;
    ClientTaskQueue clientTasks;
    bool clientTaskRunning = false;
    // Where the running file-part request stores its bytes as they arrive.
    std::shared_ptr<PartStream> partStream;
    // The client's start thread; its result arrives as 0x9DC or 0x9DD.
    plat::Thread clientThread;
    // Removes a guest installation (uninstall run of a temporary copy only).
    std::unique_ptr<CUninstallerThread> uninstaller;
    HeadlessProgressPrinter headlessProgress{plat::StandardOutputIsTerminal()};
    std::shared_ptr<RefusedMessages> refusals = std::make_shared<RefusedMessages>();
    // Created by StartWork; the downloader is declared after the transport so that it goes first.
    std::unique_ptr<NetEx::CNetTransport> transport;
    std::unique_ptr<CDownloader> downloader;
    // The assistant of the current command, and the target folder's old application list whose
    // shortcuts an installation replaces.
    AssistantSession assistant;
    std::vector<AppListRecord> oldAppList;
};
