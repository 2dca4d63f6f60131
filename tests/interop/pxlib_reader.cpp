#include "pxlib_reader.h"

#include <dlfcn.h>
#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

extern "C" {
#include <paradox.h>
}

// pxlib 0.6.8 as packaged reads 12 bytes into a 9-byte stack buffer for every block while it
// opens a .MB (fixed upstream after that release), which aborts under the stack protector.
// Only the block type and length are used from those bytes, so this interposed reader hands
// the caller just the first 9.
extern "C" size_t px_mb_read(pxblob_t* blob, pxstream_t* stream, size_t size, void* buffer) {
    using Read = size_t (*)(pxblob_t*, pxstream_t*, size_t, void*);
    static const auto real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "px_mb_read"));
    if (!real) std::abort();
    if (size != 12) return real(blob, stream, size, buffer);
    unsigned char whole[12];
    const auto got = real(blob, stream, size, whole);
    std::memcpy(buffer, whole, 9);
    return got;
}

namespace errlog::interop {

using engine::FieldKind;
using engine::Value;

namespace {

void onPxlibError(pxdoc_t*, int type, const char* message, void* data) {
    if (type != PX_Warning) static_cast<std::vector<std::string>*>(data)->push_back(message);
}
void* pxAlloc(pxdoc_t*, size_t size, const char*) {
    return std::calloc(1, size ? size : 1);
}
void* pxRealloc(pxdoc_t*, void* mem, size_t size, const char*) {
    return std::realloc(mem, size);
}
void pxFree(pxdoc_t*, void* mem) {
    std::free(mem);
}

FieldKind kindOf(char pxType) {
    switch (pxType) {
        case pxfAlpha:
            return FieldKind::Alpha;
        case pxfDate:
            return FieldKind::Date;
        case pxfShort:
            return FieldKind::Short;
        case pxfLong:
            return FieldKind::Long;
        case pxfCurrency:
            return FieldKind::Money;
        case pxfNumber:
            return FieldKind::Number;
        case pxfLogical:
            return FieldKind::Logical;
        case pxfMemoBLOb:
            return FieldKind::Memo;
        case pxfBLOb:
            return FieldKind::Binary;
        case pxfFmtMemoBLOb:
            return FieldKind::FormattedMemo;
        case pxfOLE:
            return FieldKind::Ole;
        case pxfGraphic:
            return FieldKind::Graphic;
        case pxfTime:
            return FieldKind::Time;
        case pxfTimestamp:
            return FieldKind::Timestamp;
        case pxfAutoInc:
            return FieldKind::AutoIncrement;
        case pxfBCD:
            return FieldKind::Bcd;
        case pxfBytes:
            return FieldKind::Bytes;
    }
    throw std::runtime_error("pxlib reports an unknown field type " + std::to_string(pxType));
}

class Converter {
public:
    explicit Converter(int codePage) {
        const auto from = "CP" + std::to_string(codePage ? codePage : 1252);
        cd_ = ::iconv_open("UTF-8", from.c_str());
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("iconv cannot convert from " + from);
    }
    ~Converter() { ::iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    std::string toUtf8(const char* data, std::size_t length) {
        std::string out(length * 4 + 4, '\0');
        char* in = const_cast<char*>(data);
        char* to = out.data();
        std::size_t inLeft = length, outLeft = out.size();
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        if (::iconv(cd_, &in, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1))
            throw std::runtime_error("text not in the table's code page");
        out.resize(out.size() - outLeft);
        return out;
    }

private:
    iconv_t cd_;
};

}  // namespace

struct PxlibReader::State {
    pxdoc_t* doc = nullptr;
    std::unique_ptr<Converter> text;
};

PxlibReader::PxlibReader(const std::filesystem::path& dataFile,
                         const std::filesystem::path& blobFile)
    : state_(std::make_unique<State>()) {
    state_->doc = PX_new3(onPxlibError, pxAlloc, pxRealloc, pxFree, &errors_);
    if (!state_->doc) throw std::runtime_error("pxlib cannot start");
    auto* doc = state_->doc;
    if (PX_open_file(doc, dataFile.c_str()) < 0) {
        PX_delete(doc);
        throw std::runtime_error("pxlib cannot open " + dataFile.string());
    }
    if (!blobFile.empty() && PX_set_blob_file(doc, blobFile.c_str()) < 0) {
        PX_close(doc);
        PX_delete(doc);
        throw std::runtime_error("pxlib cannot open " + blobFile.string());
    }
    codePage_ = doc->px_head->px_doscodepage;
    state_->text = std::make_unique<Converter>(codePage_);
    const int fieldCount = PX_get_num_fields(doc);
    const pxfield_t* fields = PX_get_fields(doc);
    for (int i = 0; i < fieldCount; ++i) {
        fieldNames_.push_back(
            state_->text->toUtf8(fields[i].px_fname, std::strlen(fields[i].px_fname)));
        kinds_.push_back(kindOf(fields[i].px_ftype));
    }
}

PxlibReader::~PxlibReader() {
    PX_close(state_->doc);
    PX_delete(state_->doc);
}

std::uint32_t PxlibReader::rowCount() const {
    return static_cast<std::uint32_t>(PX_get_num_records(state_->doc));
}

engine::Row PxlibReader::row(std::uint32_t index) {
    auto* doc = state_->doc;
    pxval_t** values = PX_retrieve_record(doc, static_cast<int>(index));
    if (!values) throw std::runtime_error("pxlib cannot read row " + std::to_string(index));
    engine::Row row;
    row.reserve(kinds_.size());
    for (std::size_t i = 0; i < kinds_.size(); ++i) {
        pxval_t* v = values[i];
        const auto kind = kinds_[i];
        const bool isString =
            !(kind == FieldKind::Short || kind == FieldKind::Long ||
              kind == FieldKind::AutoIncrement || kind == FieldKind::Date ||
              kind == FieldKind::Time || kind == FieldKind::Logical || kind == FieldKind::Number ||
              kind == FieldKind::Money || kind == FieldKind::Timestamp);
        Value value;
        if (!v->isnull) {
            const auto l = v->value.lval;
            const auto* s = v->value.str.val;
            const auto n = static_cast<std::size_t>(v->value.str.len);
            switch (kind) {
                case FieldKind::Short:
                case FieldKind::Long:
                case FieldKind::AutoIncrement:
                    value = std::int64_t{l};
                    break;
                case FieldKind::Date:
                    value = engine::Date{static_cast<std::int32_t>(l)};
                    break;
                case FieldKind::Time:
                    value = engine::TimeOfDay{static_cast<std::int32_t>(l)};
                    break;
                case FieldKind::Logical:
                    value = l != 0;
                    break;
                case FieldKind::Number:
                case FieldKind::Money:
                    value = v->value.dval;
                    break;
                case FieldKind::Timestamp:
                    value = engine::Timestamp{v->value.dval};
                    break;
                case FieldKind::Alpha:
                case FieldKind::Memo:
                    value = state_->text->toUtf8(s, n);
                    break;
                case FieldKind::Bcd:
                    value = engine::Decimal{std::string(s, n)};
                    break;
                default:
                    value = engine::Bytes(s, s + n);
            }
        }
        if (isString && !v->isnull) pxFree(doc, v->value.str.val);
        pxFree(doc, v);
        row.push_back(std::move(value));
    }
    pxFree(doc, values);
    return row;
}

}  // namespace errlog::interop
