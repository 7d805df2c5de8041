/* An X session manager for one client, for the end-to-end test of the end of a session. It
 * listens, prints the address for SESSION_MANAGER on its first line, and reports on standard
 * output what the client does: "registered", "saved" (the client answered the request to save
 * itself), "closed". It takes its orders from standard input, one a line: "save" asks the client
 * to save itself for a shutdown (as a logout does), "die" tells it to end, "cancel" calls the
 * shutdown off. It ends when its input ends. */

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Runs the manager's side of the X session protocol in one thread, around a poll loop over
   standard input, the listening sockets and the accepted connections. Input lines go to order(),
   which sends requests to the registered client; traffic on a connection goes through
   IceProcessMessages, which calls the callbacks that newClient installed. The callbacks and the
   loop share the client pointer and the connection table. An order has an effect only after a
   client has registered. */
enum { kMaxConnections = 16 };

static SmsConn client;
static IceConn connections[kMaxConnections];
/* The live connections fill the first connectionCount slots without gaps. Removal moves the last
   one into the hole, so a connection's index can change. */
static int connectionCount;

static void say(const char* what)
{
    printf("%s\n", what);
    /* Standard output to a pipe is buffered in blocks, so without the flush a test waiting for
       this line would not see it. */
    fflush(stdout);
}

static Status registerClient(SmsConn conn, SmPointer data, char* previousId)
{
    (void)data;
    char* id = SmsGenerateClientID(conn);
    /* Used when SMlib cannot generate an ID and returns null, as the reply needs a string. It is
       an array because the call takes a non-const pointer. */
    static char fallback[] = "1velmora-test-client";
    SmsRegisterClientReply(conn, id ? id : fallback);
    free(previousId);
    /* From here on order() addresses this client; a later registration takes its place. */
    client = conn;
    say("registered");
    return 1;
}

static void interactRequest(SmsConn conn, SmPointer data, int dialogType)
{
    (void)data;
    (void)dialogType;
    /* Granted at once: with a single client there is no one else whose dialog would have to finish
       first. */
    SmsInteract(conn);
}

static void interactDone(SmsConn conn, SmPointer data, Bool cancelShutdown)
{
    (void)conn;
    (void)data;
    (void)cancelShutdown;
}

/* A save that the client asks for itself is not acted on; saves start only from the "save" order. */
static void saveYourselfRequest(SmsConn conn, SmPointer data, int saveType, Bool shutdown, int interactStyle, Bool fast,
                                Bool global)
{
    (void)conn, (void)data, (void)saveType, (void)shutdown, (void)interactStyle, (void)fast, (void)global;
}

static void saveYourselfPhase2Request(SmsConn conn, SmPointer data)
{
    (void)data;
    /* Phase 2 is meant to begin when the other clients have finished phase 1. With one client
       there is nothing to wait for. */
    SmsSaveYourselfPhase2(conn);
}

static void saveYourselfDone(SmsConn conn, SmPointer data, Bool success)
{
    (void)conn;
    (void)data;
    say(success ? "saved" : "save failed");
}

static void closeConnection(SmsConn conn, SmPointer data, int count, char** reasons)
{
    (void)data;
    SmFreeReasons(count, reasons);
    if (conn == client)
        client = NULL;
    /* The ICE connection has to be fetched before SmsCleanUp, which frees conn. */
    IceConn ice = SmsGetIceConnection(conn);
    SmsCleanUp(conn);
    /* Without negotiation the close takes effect without first asking the other side whether it
       agrees. */
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
    /* With connections A, B and C, closing A puts C in slot 0 and leaves a count of 2. C is not
       checked again, which is fine because ice was the only match. */
    for (int i = 0; i < connectionCount; ++i)
        if (connections[i] == ice)
            connections[i] = connections[--connectionCount];
    say("closed");
}

static void setProperties(SmsConn conn, SmPointer data, int count, SmProp** properties)
{
    (void)conn;
    (void)data;
    /* The callback owns the properties and the array that holds them. None are kept, which is why
       getProperties answers with an empty list. */
    for (int i = 0; i < count; ++i)
        SmFreeProperty(properties[i]);
    free(properties);
}

static void deleteProperties(SmsConn conn, SmPointer data, int count, char** names)
{
    (void)conn;
    (void)data;
    for (int i = 0; i < count; ++i)
        free(names[i]);
    free(names);
}

static void getProperties(SmsConn conn, SmPointer data)
{
    (void)data;
    SmsReturnProperties(conn, 0, NULL);
}

static Status newClient(SmsConn conn, SmPointer managerData, unsigned long* mask, SmsCallbacks* callbacks,
                        char** failureReason)
{
    (void)conn;
    (void)managerData;
    (void)failureReason;
    /* Clears each client_data too, so the callbacks receive a null data pointer, which none of
       them uses. A new callback needs its bit in the mask as well, since the mask tells SMlib
       which entries are filled in. */
    memset(callbacks, 0, sizeof *callbacks);
    callbacks->register_client.callback = registerClient;
    callbacks->interact_request.callback = interactRequest;
    callbacks->interact_done.callback = interactDone;
    callbacks->save_yourself_request.callback = saveYourselfRequest;
    callbacks->save_yourself_phase2_request.callback = saveYourselfPhase2Request;
    callbacks->save_yourself_done.callback = saveYourselfDone;
    callbacks->close_connection.callback = closeConnection;
    callbacks->set_properties.callback = setProperties;
    callbacks->delete_properties.callback = deleteProperties;
    callbacks->get_properties.callback = getProperties;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    return 1;
}

/* Every local client may connect: the listening sockets live only as long as the test. */
static Bool anyHost(char* hostname)
{
    (void)hostname;
    return True;
}

static void order(const char* line)
{
    /* Orders that arrive before "registered" are dropped, not queued, so a test must wait for that
       line. */
    if (!client)
        return;
    /* Only the start is compared, because fgets leaves the newline on the line: "save\n" matches
       "save". */
    if (strncmp(line, "save", 4) == 0)
        SmsSaveYourself(client, SmSaveBoth, True, SmInteractStyleNone, False);
    else if (strncmp(line, "die", 3) == 0)
        SmsDie(client);
    else if (strncmp(line, "cancel", 6) == 0)
        SmsShutdownCancelled(client);
}

int main(void)
{
    char error[256] = "";
    if (!SmsInitialize("velmora-test", "1.0", newClient, NULL, anyHost, sizeof error, error)) {
        fprintf(stderr, "session manager: %s\n", error);
        return 1;
    }
    int listenerCount = 0;
    IceListenObj* listeners = NULL;
    if (!IceListenForConnections(&listenerCount, &listeners, sizeof error, error)) {
        fprintf(stderr, "session manager: %s\n", error);
        return 1;
    }
    for (int i = 0; i < listenerCount; ++i)
        IceSetHostBasedAuthProc(listeners[i], anyHost);
    /* The sockets are already listening when the address is printed, so a client may connect as
       soon as the line is read. */
    char* address = IceComposeNetworkIdList(listenerCount, listeners);
    say(address);
    free(address);

    char line[64];
    for (;;) {
        /* Rebuilt each round because connections come and go. Slot 0 is standard input, then come
           up to 8 listeners, then the connections: at most 1 + 8 + 16 = 25 entries. */
        struct pollfd fds[1 + 8 + kMaxConnections];
        int n = 0;
        fds[n++] = (struct pollfd){.fd = STDIN_FILENO, .events = POLLIN};
        for (int i = 0; i < listenerCount && i < 8; ++i)
            fds[n++] = (struct pollfd){.fd = IceGetListenConnectionNumber(listeners[i]), .events = POLLIN};
        for (int i = 0; i < connectionCount; ++i)
            fds[n++] = (struct pollfd){.fd = IceConnectionNumber(connections[i]), .events = POLLIN};
        /* A signal can interrupt the wait; the round then starts again, as revents holds nothing
           usable. */
        if (poll(fds, (nfds_t)n, -1) < 0)
            continue;
        /* Any event counts, not just POLLIN: a closed pipe may report only a hang-up, and fgets
           must then run to see the end of input and leave the loop. */
        if (fds[0].revents) {
            if (!fgets(line, sizeof line, stdin))
                break;
            order(line);
        }
        for (int i = 0; i < listenerCount && i < 8; ++i) {
            /* A full table leaves the newcomer unaccepted, which keeps the store below inside the
               array. */
            if (!(fds[1 + i].revents & POLLIN) || connectionCount == kMaxConnections)
                continue;
            IceAcceptStatus status;
            /* Acceptance only begins the ICE setup; the rest of the handshake runs through
               IceProcessMessages in later rounds. */
            IceConn ice = IceAcceptConnection(listeners[i], &status);
            if (ice && status == IceAcceptSuccess)
                connections[connectionCount++] = ice;
        }
        /* With 2 listeners the connections start at index 3. n was fixed before the accepts above,
           so a connection taken in this round is first polled in the next. */
        const int first = 1 + (listenerCount < 8 ? listenerCount : 8);
        for (int i = first; i < n; ++i) {
            if (!fds[i].revents)
                continue;
            IceConn ice = NULL;
            /* Looked up by descriptor, not by position, since a callback run for an earlier entry
               may have closed a connection and moved another into its slot. If the connection is
               gone, ice stays null and the entry is skipped. */
            for (int c = 0; c < connectionCount; ++c)
                if (IceConnectionNumber(connections[c]) == fds[i].fd)
                    ice = connections[c];
            /* This call runs the callbacks. An orderly close has already been dealt with in
               closeConnection and returns a different status, so only a broken connection is
               closed here. */
            if (ice && IceProcessMessages(ice, NULL, NULL) == IceProcessMessagesIOError) {
                IceSetShutdownNegotiation(ice, False);
                IceCloseConnection(ice);
                for (int c = 0; c < connectionCount; ++c)
                    if (connections[c] == ice)
                        connections[c] = connections[--connectionCount];
            }
        }
    }
    IceFreeListenObjs(listenerCount, listeners);
    return 0;
}
