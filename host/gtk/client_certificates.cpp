#include "host/gtk/client_certificates.h"

#include <gnutls/gnutls.h>
#include <gnutls/pkcs11.h>
#include <gnutls/x509.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/certificate_choices.h"
#include "host/gtk/engine_origin.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/utf8.h"
#include "host/gtk/web_context.h"
#include "host/site_answers.h"
#include "host/translation.h"

namespace host::gtk {

namespace {

// A certificate of the user's on one of the system's tokens.
struct Offered {
    std::string uri;
    std::string name;     // the certificate's subject, as people read it
    std::string details;  // issuer and token
};

std::string ProgramFolder() {
    g_autofree gchar* executable = g_file_read_link("/proc/self/exe", nullptr);
    if (executable == nullptr) return {};
    g_autofree gchar* folder = g_path_get_dirname(executable);
    return folder;
}

// The origin that asks, spelled as the engine spells origins ("https://tovel:8443").
std::string RequestOrigin(WebKitAuthenticationRequest* request) {
    WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request);
    if (origin == nullptr) return {};
    g_autofree gchar* text = webkit_security_origin_to_string(origin);
    webkit_security_origin_unref(origin);
    return text ? text : "";
}

// The choices of this run: the administrator's, read once, and the user's kept ones.
class Choices {
public:
    static Choices& Of(WebKitWebView* view) {
        static Choices choices(WebsiteDataFolder(webkit_web_view_get_context(view)));
        return choices;
    }

    std::optional<std::string> chosenFor(const std::string& origin, bool& kept) const {
        auto found = ChosenCertificate(preset_, kept_, origin);
        kept = found && preset_.count(origin) == 0;
        return found;
    }
    void keep(const std::string& origin, const std::string& uri) {
        kept_[origin] = uri;
        write();
    }
    void forget(const std::string& origin) {
        if (kept_.erase(origin) != 0) write();
    }

private:
    explicit Choices(std::string folder) : folder_(std::move(folder)) {
        if (!folder_.empty()) {
            g_autofree gchar* path = g_build_filename(folder_.c_str(), kCertificateChoicesFile, nullptr);
            std::string problem;
            kept_ = ParseCertificateChoices(ReadDataFile(path, problem));
            if (!problem.empty())
                std::fprintf(stderr, _("rozidarude: warning: ignored %s\n"), problem.c_str());
        }
        const std::string program = ProgramFolder();
        if (program.empty()) return;
        const std::string path = program + "/" + std::string(kCertificatePresetFileName);
        std::string problem;
        // The host's one origin rule (GtkHost::OriginOf), however the administrator wrote the address.
        CertificatePreset preset = ParseCertificatePreset(ReadDataFile(path, problem), EngineOrigin);
        if (!problem.empty()) std::fprintf(stderr, _("rozidarude: warning: ignored %s\n"), problem.c_str());
        for (const std::string& skipped : preset.skipped)
            std::fprintf(stderr, "rozidarude: %s: %s\n", path.c_str(), skipped.c_str());
        preset_ = std::move(preset.choices);
    }

    // Replaced whole (a temporary file renamed over it), so a crash never leaves half of it.
    void write() const {
        if (folder_.empty()) return;
        const std::string content = FormatCertificateChoices(kept_);
        g_autofree gchar* path = g_build_filename(folder_.c_str(), kCertificateChoicesFile, nullptr);
        g_autoptr(GError) error = nullptr;
        if (!g_file_set_contents_full(path, content.data(), static_cast<gssize>(content.size()),
                                      static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT |
                                                                         G_FILE_SET_CONTENTS_DURABLE),
                                      0600, &error))
            std::fprintf(stderr, "rozidarude: %s\n", error->message);
    }

    std::string folder_;
    CertificateChoices preset_;
    CertificateChoices kept_;
};

std::string DistinguishedName(gnutls_x509_crt_t certificate, bool issuer) {
    gnutls_datum_t name{};
    const int result = issuer ? gnutls_x509_crt_get_issuer_dn3(certificate, &name, 0)
                              : gnutls_x509_crt_get_dn3(certificate, &name, 0);
    if (result < 0) return {};
    std::string text(reinterpret_cast<const char*>(name.data), name.size);
    gnutls_free(name.data);
    return ValidUtf8(text);
}

std::string CommonName(gnutls_x509_crt_t certificate, bool issuer) {
    char name[256];
    size_t size = sizeof name;
    const int result =
        issuer ? gnutls_x509_crt_get_issuer_dn_by_oid(certificate, GNUTLS_OID_X520_COMMON_NAME, 0, 0, name,
                                                      &size)
               : gnutls_x509_crt_get_dn_by_oid(certificate, GNUTLS_OID_X520_COMMON_NAME, 0, 0, name, &size);
    if (result < 0) return DistinguishedName(certificate, issuer);
    return ValidUtf8(std::string(name, size));
}

// The user's certificates on every token the system's PKCS#11 modules offer (p11-kit's
// registered modules: smart card readers, software tokens). Authorities' certificates, and
// those of the modules that hold the system's trust, are no sign-in of the user's.
std::vector<Offered> UserCertificates() {
    std::vector<Offered> offered;
    gnutls_pkcs11_obj_t* objects = nullptr;
    unsigned count = 0;
    if (gnutls_pkcs11_obj_list_import_url4(&objects, &count, "pkcs11:", GNUTLS_PKCS11_OBJ_FLAG_CRT) < 0)
        return {};
    for (unsigned i = 0; i < count; ++i) {
        gnutls_pkcs11_obj_t object = objects[i];
        unsigned flags = 0;
        gnutls_pkcs11_obj_get_flags(object, &flags);
        const bool authority =
            (flags & (GNUTLS_PKCS11_OBJ_FLAG_MARK_CA | GNUTLS_PKCS11_OBJ_FLAG_MARK_TRUSTED |
                      GNUTLS_PKCS11_OBJ_FLAG_PRESENT_IN_TRUSTED_MODULE)) != 0;
        char* url = nullptr;
        gnutls_x509_crt_t certificate = nullptr;
        if (!authority && gnutls_pkcs11_obj_export_url(object, GNUTLS_PKCS11_URL_GENERIC, &url) >= 0 &&
            gnutls_x509_crt_init(&certificate) >= 0 &&
            gnutls_x509_crt_import_pkcs11(certificate, object) >= 0) {
            unsigned critical = 0;
            if (gnutls_x509_crt_get_ca_status(certificate, &critical) <= 0) {
                char token[256] = "";
                size_t size = sizeof token;
                gnutls_pkcs11_obj_get_info(object, GNUTLS_PKCS11_OBJ_TOKEN_LABEL, token, &size);
                const std::string issuer = CommonName(certificate, true);
                // TRANSLATORS: {1} is who issued the certificate, {2} the smart card or token it is on.
                std::string details = Fill(_("issued by {1}, on {2}"), {issuer, ValidUtf8(token)});
                offered.push_back({url, CommonName(certificate, false), std::move(details)});
            }
        }
        if (certificate != nullptr) gnutls_x509_crt_deinit(certificate);
        gnutls_free(url);
        gnutls_pkcs11_obj_deinit(object);
    }
    gnutls_free(objects);
    return offered;
}

// The certificate with its private key on the token, for the engine; null when it cannot be
// read (the card is not in its reader).
GTlsCertificate* CertificateAt(const std::string& uri) {
    g_autoptr(GError) error = nullptr;
    GTlsCertificate* certificate =
        g_tls_certificate_new_from_pkcs11_uris(uri.c_str(), PrivateKeyUri(uri).c_str(), &error);
    if (certificate == nullptr)
        std::fprintf(stderr, "rozidarude: %s: %s\n", uri.c_str(), error ? error->message : "");
    return certificate;
}

GtkWindow* OwnerOf(WebKitWebView* view) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    return GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}

// A small question over the page's window, answered later: the request waits for it. Closing
// it is Cancel.
GtkWidget* Question(WebKitWebView* view, const std::string& title, const std::string& accessibleId) {
    GtkWindow* owner = OwnerOf(view);
    GtkWidget* dialog = gtk_dialog_new_with_buttons(
        title.c_str(), owner, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        _("_Cancel"), GTK_RESPONSE_CANCEL, _("_OK"), GTK_RESPONSE_OK, nullptr);
    gtk_window_set_position(GTK_WINDOW(dialog), owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    atk_object_set_accessible_id(gtk_widget_get_accessible(dialog), accessibleId.c_str());
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(area), 12);
    gtk_box_set_spacing(GTK_BOX(area), 8);
    return dialog;
}

GtkWidget* Sentence(const std::string& text) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    return label;
}

// Told true as a question shows and false as it goes, while the control that asked is there.
using QuestionShown = std::function<void(bool shown)>;

// Gives the certificate the user chose to the request, and whether it could be read.
using GiveChosen = std::function<bool(WebKitAuthenticationRequest* request, const std::string& origin,
                                      const std::string& uri)>;

struct Asking {
    // Whether the control that asked is still there for the answer.
    Lifetime::Watch watch;
    GObjectPtr<WebKitWebView> view;
    GObjectPtr<WebKitAuthenticationRequest> request;
    std::string origin;
    std::vector<Offered> offered;
    std::vector<GtkWidget*> buttons;  // one radio button per certificate, owned by the dialog
    GtkWidget* pin = nullptr;
    GtkWidget* dialog = nullptr;
    bool answered = false;
    // The engine's own end of the request (its load stopped), which closes the question.
    gulong cancelledHandler = 0;
    GiveChosen give{};                 // the certificate question's
    std::function<void()> declined{};  // the PIN question's
    QuestionShown shown{};
};

Asking* NewAsking(Lifetime::Watch watch, WebKitWebView* view, WebKitAuthenticationRequest* request,
                  std::string origin, QuestionShown shown) {
    auto* asking = new Asking{std::move(watch),
                              GObjectPtr<WebKitWebView>::adoptRef(WEBKIT_WEB_VIEW(g_object_ref(view))),
                              GObjectPtr<WebKitAuthenticationRequest>::adoptRef(
                                  WEBKIT_AUTHENTICATION_REQUEST(g_object_ref(request))),
                              std::move(origin),
                              {},
                              {}};
    asking->shown = std::move(shown);
    return asking;
}

void ShowQuestion(GtkWidget* dialog, Asking* asking, GCallback onResponse) {
    asking->dialog = dialog;
    asking->cancelledHandler = g_signal_connect(asking->request.get(), "cancelled",
                                                G_CALLBACK(+[](WebKitAuthenticationRequest*, gpointer data) {
                                                    auto* asking = static_cast<Asking*>(data);
                                                    if (std::exchange(asking->answered, true))
                                                        return;  // the question's own Cancel
                                                    gtk_widget_destroy(asking->dialog);  // deletes asking
                                                }),
                                                asking);
    g_signal_connect_data(
        dialog, "response", onResponse, asking,
        [](gpointer data, GClosure*) {
            auto* asking = static_cast<Asking*>(data);
            g_signal_handler_disconnect(asking->request.get(), asking->cancelledHandler);
            // Gone unanswered (its window closed with the program): the request is ended
            // rather than left waiting for good.
            if (!asking->answered) webkit_authentication_request_cancel(asking->request.get());
            if (asking->watch.alive()) asking->shown(false);
            delete asking;
        },
        G_CONNECT_DEFAULT);
    asking->shown(true);
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
}

// The control that asked has gone (its window closing with the program): the question is closed
// unanswered, which ends the request.
bool ClosedForGoneOwner(GtkDialog* dialog, const Asking* asking) {
    if (asking->watch.alive()) return false;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    return true;
}

void AskForCertificate(Lifetime::Watch watch, WebKitWebView* view, WebKitAuthenticationRequest* request,
                       const std::string& origin, std::vector<Offered> offered, GiveChosen give,
                       QuestionShown shown) {
    // TRANSLATORS: the title of the question which certificate to sign in with; {1} is the server,
    // "https://tovel".
    GtkWidget* dialog = Question(view, Fill(_("Certificate for {1}"), {origin}), "ClientCertificateChoice");
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_box_pack_start(
        GTK_BOX(area),
        Sentence(Fill(_("{1} asks for a certificate to sign you in. Choose one of yours; it is "
                        "given to this server from now on without asking."),
                      {origin})),
        FALSE, FALSE, 0);
    Asking* asking = NewAsking(std::move(watch), view, request, origin, std::move(shown));
    asking->give = std::move(give);
    GSList* group = nullptr;
    for (const Offered& certificate : offered) {
        GtkWidget* button = gtk_radio_button_new_with_label(group, certificate.name.c_str());
        group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(button));
        gtk_widget_set_tooltip_text(button, certificate.details.c_str());
        atk_object_set_description(gtk_widget_get_accessible(button), certificate.details.c_str());
        GtkWidget* details = Sentence(certificate.details);
        gtk_style_context_add_class(gtk_widget_get_style_context(details), "dim-label");
        gtk_widget_set_margin_start(details, 24);
        gtk_box_pack_start(GTK_BOX(area), button, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(area), details, FALSE, FALSE, 0);
        asking->buttons.push_back(button);
    }
    asking->offered = std::move(offered);
    ShowQuestion(dialog, asking, G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                     auto* asking = static_cast<Asking*>(data);
                     if (ClosedForGoneOwner(dialog, asking)) return;
                     asking->answered = true;
                     std::optional<std::string> chosen;
                     for (std::size_t i = 0; i < asking->buttons.size(); ++i)
                         if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(asking->buttons[i])))
                             chosen = asking->offered[i].uri;
                     if (response == GTK_RESPONSE_OK && chosen) {
                         if (asking->give(asking->request.get(), asking->origin, *chosen)) {
                             Choices::Of(asking->view.get()).keep(asking->origin, *chosen);
                             gtk_widget_destroy(GTK_WIDGET(dialog));
                             return;
                         }
                     }
                     // Cancel: the server hears no certificate, and decides what that means.
                     webkit_authentication_request_authenticate(asking->request.get(), nullptr);
                     gtk_widget_destroy(GTK_WIDGET(dialog));
                 }));
}

void AskForPin(Lifetime::Watch watch, WebKitWebView* view, WebKitAuthenticationRequest* request,
               const std::string& origin, std::function<void()> declined, QuestionShown shown) {
    const GTlsPasswordFlags flags = webkit_authentication_request_get_certificate_pin_flags(request);
    // TRANSLATORS: the title of the question for a smart card's PIN; {1} is the server.
    GtkWidget* dialog = Question(view, Fill(_("PIN for {1}"), {origin}), "ClientCertificatePin");
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    std::string text =
        Fill(_("To sign you in to {1}, the smart card that holds your certificate needs its PIN."), {origin});
    if (flags & G_TLS_PASSWORD_RETRY) text += std::string(" ") + _("The PIN given was not accepted.");
    if (flags & G_TLS_PASSWORD_FINAL_TRY)
        text += std::string(" ") + _("This is the last try before the card locks.");
    else if (flags & G_TLS_PASSWORD_MANY_TRIES)
        text += std::string(" ") + _("A few more wrong tries will lock the card.");
    gtk_box_pack_start(GTK_BOX(area), Sentence(text), FALSE, FALSE, 0);
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
    gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_PIN);
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    atk_object_set_name(gtk_widget_get_accessible(entry), _("PIN"));
    atk_object_set_accessible_id(gtk_widget_get_accessible(entry), "PinEntry");
    gtk_box_pack_start(GTK_BOX(area), entry, FALSE, FALSE, 0);
    Asking* asking = NewAsking(std::move(watch), view, request, origin, std::move(shown));
    asking->pin = entry;
    asking->declined = std::move(declined);
    ShowQuestion(dialog, asking, G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                     auto* asking = static_cast<Asking*>(data);
                     if (ClosedForGoneOwner(dialog, asking)) return;
                     asking->answered = true;
                     if (response == GTK_RESPONSE_OK) {
                         WebKitCredential* credential = webkit_credential_new_for_certificate_pin(
                             gtk_entry_get_text(GTK_ENTRY(asking->pin)),
                             WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
                         webkit_authentication_request_authenticate(asking->request.get(), credential);
                         webkit_credential_free(credential);
                     } else {
                         asking->declined();
                         webkit_authentication_request_cancel(asking->request.get());
                     }
                     gtk_widget_destroy(GTK_WIDGET(dialog));
                 }));
    gtk_widget_grab_focus(entry);
}

}  // namespace

ClientCertificates::ClientCertificates(WebKitWebView* view, std::function<void(bool shown)> questionShown)
    : view_(view), questionShown_(std::move(questionShown)) {}

ClientCertificates::~ClientCertificates() { lifetime_.end(); }

gboolean ClientCertificates::answer(WebKitAuthenticationRequest* request) {
    const std::string origin = RequestOrigin(request);
    if (webkit_authentication_request_get_scheme(request) ==
        WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_PIN_REQUESTED) {
        pinDeclined_ = false;
        AskForPin(
            lifetime_.watch(), view_, request, origin, [this] { pinDeclined_ = true; }, questionShown_);
        return TRUE;
    }
    given_.reset();
    bool kept = false;
    // A kept choice whose card is not in its reader is not forgotten: the user is asked this
    // time, and the card may be back next time.
    if (const auto chosen = Choices::Of(view_).chosenFor(origin, kept))
        if (give(request, {origin, *chosen, kept})) return TRUE;
    // Reading a card through its reader can take seconds: the list is made on a worker thread,
    // and the request waits for it.
    struct Listing {
        Lifetime::Watch watch;
        GObjectPtr<WebKitWebView> view;
        GObjectPtr<WebKitAuthenticationRequest> request;
        std::string origin;
        GiveChosen give;
        QuestionShown shown;
        std::vector<Offered> offered;
        // The engine ended the request meanwhile (its load stopped): nothing is asked.
        bool cancelled = false;
        gulong cancelledHandler = 0;
        ~Listing() { g_signal_handler_disconnect(request.get(), cancelledHandler); }
    };
    auto* listing = new Listing{
        lifetime_.watch(),
        GObjectPtr<WebKitWebView>::adoptRef(WEBKIT_WEB_VIEW(g_object_ref(view_))),
        GObjectPtr<WebKitAuthenticationRequest>::adoptRef(
            WEBKIT_AUTHENTICATION_REQUEST(g_object_ref(request))),
        origin,
        [this](WebKitAuthenticationRequest* pending, const std::string& server, const std::string& uri) {
            return give(pending, {server, uri, true});
        },
        questionShown_,
        {}};
    listing->cancelledHandler =
        g_signal_connect(request, "cancelled", G_CALLBACK(+[](WebKitAuthenticationRequest*, gpointer data) {
                             static_cast<Listing*>(data)->cancelled = true;
                         }),
                         listing);
    GTask* task = g_task_new(
        nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            auto* listing = static_cast<Listing*>(g_task_get_task_data(G_TASK(result)));
            if (listing->cancelled) return;
            if (!listing->watch.alive()) {
                // The control that asked has gone: nothing is asked, and the request is ended
                // rather than left waiting for good.
                webkit_authentication_request_cancel(listing->request.get());
                return;
            }
            if (listing->offered.empty())
                // The server hears no certificate; one that insists fails the navigation, and the
                // bar says that no certificate was found.
                webkit_authentication_request_authenticate(listing->request.get(), nullptr);
            else
                AskForCertificate(listing->watch, listing->view.get(), listing->request.get(),
                                  listing->origin, std::move(listing->offered), std::move(listing->give),
                                  std::move(listing->shown));
        },
        nullptr);
    g_task_set_task_data(task, listing, [](gpointer data) { delete static_cast<Listing*>(data); });
    g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
        static_cast<Listing*>(data)->offered = UserCertificates();
        g_task_return_boolean(task, TRUE);
    });
    g_object_unref(task);
    return TRUE;
}

bool ClientCertificates::give(WebKitAuthenticationRequest* request, Given given) {
    GTlsCertificate* certificate = CertificateAt(given.uri);
    if (certificate == nullptr) return false;
    WebKitCredential* credential =
        webkit_credential_new_for_certificate(certificate, WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
    g_object_unref(certificate);
    given_ = std::move(given);
    webkit_authentication_request_authenticate(request, credential);
    webkit_credential_free(credential);
    return true;
}

bool ClientCertificates::forgetFailed() {
    if (!given_) return false;
    if (given_->kept) Choices::Of(view_).forget(given_->origin);
    given_.reset();
    return true;
}

bool ClientCertificates::takeDeclinedPin() { return std::exchange(pinDeclined_, false); }

}  // namespace host::gtk
