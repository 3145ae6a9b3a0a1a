// Our filtering-engine records as the SDK's FWPM_* structures. Each holder
// owns every piece of memory its structure points to (texts, keys, blobs,
// conditions), so the structure stays valid for exactly as long as the
// holder lives; holders are neither copied nor moved, because the structure
// points into them.
#pragma once

#include <windows.h>
// The filtering headers need the Windows types above.
#include <fwpmu.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/net/wfp.h"

namespace orvel::platform::win32 {

GUID ToGUID(const WfpGuid& guid);
WfpGuid FromGUID(const GUID& guid);

// Storage shared by the holders.
class FwpmStorage {
 public:
  FwpmStorage() = default;
  FwpmStorage(const FwpmStorage&) = delete;
  FwpmStorage& operator=(const FwpmStorage&) = delete;

 protected:
  wchar_t* Text(const std::u16string& text);
  FWPM_DISPLAY_DATA0 DisplayData(const WfpDisplayData& data);
  GUID* Guid(const WfpGuid& guid);
  FWP_BYTE_BLOB Blob(const std::vector<uint8_t>& bytes);
  FWP_BYTE_BLOB* BlobPointer(const std::vector<uint8_t>& bytes);
  FWP_VALUE0 Value(const WfpValue& value);
  template <typename V>
  V Scalar(const WfpValue& value);
  FWP_CONDITION_VALUE0 ConditionValue(const WfpValue& value);

 private:
  std::deque<std::wstring> texts_;
  std::deque<GUID> guids_;
  std::deque<std::vector<uint8_t>> bytes_;
  std::deque<FWP_BYTE_BLOB> blobs_;
  std::deque<UINT64> numbers_;
  std::deque<FWP_BYTE_ARRAY16> arrays_;
  std::deque<FWP_V4_ADDR_AND_MASK> v4_masks_;
  std::deque<FWP_V6_ADDR_AND_MASK> v6_masks_;
  std::deque<FWP_RANGE0> ranges_;
};

class FwpmSession0Holder : public FwpmStorage {
 public:
  explicit FwpmSession0Holder(const WfpSession& session);
  const FWPM_SESSION0* Get() const { return &session_; }

 private:
  FWPM_SESSION0 session_{};
};

class FwpmProvider0Holder : public FwpmStorage {
 public:
  explicit FwpmProvider0Holder(const WfpProvider& provider);
  const FWPM_PROVIDER0* Get() const { return &provider_; }

 private:
  FWPM_PROVIDER0 provider_{};
};

class FwpmSublayer0Holder : public FwpmStorage {
 public:
  explicit FwpmSublayer0Holder(const WfpSublayer& sublayer);
  const FWPM_SUBLAYER0* Get() const { return &sublayer_; }

 private:
  FWPM_SUBLAYER0 sublayer_{};
};

class FwpmFilter0Holder : public FwpmStorage {
 public:
  explicit FwpmFilter0Holder(const WfpFilter& filter);
  const FWPM_FILTER0* Get() const { return &filter_; }

 private:
  std::vector<FWPM_FILTER_CONDITION0> conditions_;
  FWPM_FILTER0 filter_{};
};

}  // namespace orvel::platform::win32
