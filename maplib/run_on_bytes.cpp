// A program's work over bytes in memory: the one adapter between the
// stream-based entries and the callers that hold bytes (the tests, the
// fuzzers, the page, the disk reader).
#include "maplib.h"
#include "streams.h"

namespace {

struct call {
    void (*run)(void* context, std::FILE* in, std::FILE* out);
    void* context;
    std::FILE* in;
    std::FILE* out;
};

void run_call(void* context) {
    const call* c = static_cast<const call*>(context);
    c->run(c->context, c->in, c->out);
}

} // namespace

int pm_run_on_bytes(void (*run)(void* context, std::FILE* in, std::FILE* out), void* context,
                    const unsigned char* data, std::size_t size, pm_bytes_result* result) {
    result->output.clear();
    result->consumed = 0;
    result->message.clear();
    std::FILE* in = pm_open_input_bytes(data, size);
    pm_output_bytes out;
    if (in == nullptr || !pm_open_output_bytes(&out)) {
        if (in != nullptr)
            std::fclose(in);
        result->message = "Out of memory\n";
        return -1;
    }
    call c{run, context, in, out.f};
    char message[256] = "";
    int status = pm_run_caught(run_call, &c, message, sizeof message);
    const long at = std::ftell(in);
    result->consumed = at <= 0 ? 0 : static_cast<std::size_t>(at) < size ? static_cast<std::size_t>(at) : size;
    std::fclose(in);
    std::vector<unsigned char> written;
    if (!pm_close_output_bytes(&out, &written) && status == 0) {
        std::snprintf(message, sizeof message, "Out of memory\n");
        status = -1;
    }
    if (status == 0)
        result->output.swap(written);
    else
        result->message = message;
    return status;
}
