// The media plane on the native WebRTC library. Every call on a Peer is posted to the library's
// signalling thread, where the observers run too, so a Peer's state is only touched there and the
// caller never blocks.
#include "rtc.hpp"

#include <api/audio_codecs/audio_decoder_factory_template.h>
#include <api/audio_codecs/audio_encoder_factory_template.h>
#include <api/audio_codecs/opus/audio_decoder_opus.h>
#include <api/audio_codecs/opus/audio_encoder_opus.h>
#include <api/create_peerconnection_factory.h>
#include <api/jsep.h>
#include <api/media_stream_interface.h>
#include <api/notifier.h>
#include <api/peer_connection_interface.h>
#include <api/task_queue/default_task_queue_factory.h>
#include <api/video_codecs/builtin_video_decoder_factory.h>
#include <api/video_codecs/builtin_video_encoder_factory.h>
#include <modules/audio_device/include/test_audio_device.h>
#include <rtc_base/logging.h>
#include <rtc_base/network_constants.h>
#include <rtc_base/ssl_adapter.h>
#include <rtc_base/thread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace kavix::media::rtc {

namespace {

// The loopback range and ::1: the only addresses a local server talks to.
bool loopback_candidate(const std::string& line) {
  // "candidate:<foundation> <component> <transport> <priority> <address> <port> typ ..."
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (parts.size() < 6 && pos < line.size()) {
    const auto next = line.find(' ', pos);
    parts.push_back(line.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
    if (next == std::string::npos) break;
    pos = next + 1;
  }
  if (parts.size() < 6) return false;
  const std::string& address = parts[4];
  return address.rfind("127.", 0) == 0 || address == "::1";
}

// Hands the received PCM of one microphone to every audio sender that re-sends it.
class ForwardAudioSource : public webrtc::Notifier<webrtc::AudioSourceInterface> {
 public:
  // Presents itself as a live local source, since the tracks built on it are sent by this server
  // although the sound came from a client.
  SourceState state() const override { return kLive; }
  bool remote() const override { return false; }
  void AddSink(webrtc::AudioTrackSinkInterface* sink) override {
    std::lock_guard lock(mutex_);
    sinks_.push_back(sink);
  }
  void RemoveSink(webrtc::AudioTrackSinkInterface* sink) override {
    std::lock_guard lock(mutex_);
    std::erase(sinks_, sink);
  }
  void push(const void* data, int bits, int rate, std::size_t channels, std::size_t frames) {
    // The lock is held while the sinks run, so once RemoveSink returns no push is still inside
    // that sink and its owner may destroy it. The sinks are not owned here.
    std::lock_guard lock(mutex_);
    for (auto* s : sinks_) s->OnData(data, bits, rate, channels, frames);
  }

 private:
  std::mutex mutex_;
  std::vector<webrtc::AudioTrackSinkInterface*> sinks_;
};

// One received track in a form that many subscribers can send again. Video is shared by building
// new tracks on the received track's source; audio is tapped as decoded PCM and pushed through a
// ForwardAudioSource. For audio the object registers itself by raw pointer with the remote track,
// so detach() has to run before the last reference goes.
class ForwardImpl final : public Forward, public webrtc::AudioTrackSinkInterface {
 public:
  explicit ForwardImpl(::rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> remote) : remote_(std::move(remote)) {
    if (!video()) {
      audio_ = ::rtc::make_ref_counted<ForwardAudioSource>();
      static_cast<webrtc::AudioTrackInterface*>(remote_.get())->AddSink(this);
    }
  }
  bool video() const override { return remote_->kind() == webrtc::MediaStreamTrackInterface::kVideoKind; }
  double level() const override { return level_.load(std::memory_order_relaxed); }

  // Runs on the audio device's playout thread every 10 ms.
  void OnData(const void* data, int bits, int rate, std::size_t channels, std::size_t frames) override {
    if (bits == 16 && frames > 0) {
      const auto* s = static_cast<const int16_t*>(data);
      double sum = 0;
      const std::size_t n = frames * channels;
      // Samples are interleaved, so 480 frames of stereo are 960 values in the sum.
      for (std::size_t i = 0; i < n; ++i) sum += double(s[i]) * s[i];
      const double rms = std::sqrt(sum / double(n)) / 32768.0;
      // Smooths the loudness so that one loud block does not count as speech at once. A steady RMS
      // of 0.5 raises the level from 0 to 0.1, then 0.18, then 0.244. It is atomic because level()
      // may be read from another thread.
      level_.store(0.8 * level_.load(std::memory_order_relaxed) + 0.2 * rms, std::memory_order_relaxed);
    }
    audio_->push(data, bits, rate, channels, frames);
  }

  // A local track over the received media, under the server's own id.
  ::rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> local(webrtc::PeerConnectionFactoryInterface& f,
                                                                const std::string& id) {
    // Each call makes a new track object, so every subscriber connection has its own while the
    // media behind it stays shared.
    if (video()) return f.CreateVideoTrack(id, static_cast<webrtc::VideoTrackInterface*>(remote_.get())->GetSource());
    return f.CreateAudioTrack(id, audio_.get());
  }

  // Stops the flow of PCM into this object. Video never registered a sink, and the flag makes a
  // second call harmless.
  void detach() {
    if (audio_ && !detached_) static_cast<webrtc::AudioTrackInterface*>(remote_.get())->RemoveSink(this);
    detached_ = true;
  }

 private:
  ::rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> remote_;
  ::rtc::scoped_refptr<ForwardAudioSource> audio_;
  std::atomic<double> level_{0};
  bool detached_ = false;
};

// Adapts the library's two callbacks to one function: it gets either a description and an empty
// error, or null and the error text.
template <typename F>
class CreateObserver : public webrtc::CreateSessionDescriptionObserver {
 public:
  explicit CreateObserver(F f) : f_(std::move(f)) {}
  void OnSuccess(webrtc::SessionDescriptionInterface* desc) override {
    // The library hands over a raw pointer with its ownership, so it is wrapped at once.
    f_(std::unique_ptr<webrtc::SessionDescriptionInterface>(desc), "");
  }
  void OnFailure(webrtc::RTCError error) override { f_(nullptr, error.message()); }

 private:
  F f_;
};

// Reports the result as one string, where empty means success; SetLocalObserver does the same for
// the local description.
template <typename F>
class SetRemoteObserver : public webrtc::SetRemoteDescriptionObserverInterface {
 public:
  explicit SetRemoteObserver(F f) : f_(std::move(f)) {}
  void OnSetRemoteDescriptionComplete(webrtc::RTCError error) override { f_(error.ok() ? "" : error.message()); }

 private:
  F f_;
};

template <typename F>
class SetLocalObserver : public webrtc::SetLocalDescriptionObserverInterface {
 public:
  explicit SetLocalObserver(F f) : f_(std::move(f)) {}
  void OnSetLocalDescriptionComplete(webrtc::RTCError error) override { f_(error.ok() ? "" : error.message()); }

 private:
  F f_;
};

class EngineImpl;

// Joins two connections for one participant. On `pub_` the client makes the offers and sends its
// media and data; on `sub_` the server makes the offers and sends the other participants' tracks.
// Public calls are queued on the signalling thread in call order, so an add_track followed by an
// offer is part of that offer. close() must run before the last reference is dropped, because it
// detaches the audio sinks.
class PeerImpl final : public Peer, public std::enable_shared_from_this<PeerImpl> {
 public:
  PeerImpl(EngineImpl& engine, PeerEvents events);
  ~PeerImpl() override;
  bool open();

  void answer(std::string offer, SdpDone done) override;
  void add_candidate(Target target, Candidate c) override;
  void add_track(std::string track_sid, ForwardPtr track, std::string stream_id) override;
  void remove_track(std::string track_sid) override;
  void offer(SdpDone done) override;
  void accept(std::string answer, std::function<void(std::string)> done) override;
  void send_data(std::string label, std::string bytes) override;
  void close() override;

 private:
  class Observer;
  class ChannelObserver;
  struct Side {
    ::rtc::scoped_refptr<webrtc::PeerConnectionInterface> pc;
    std::unique_ptr<Observer> observer;
    // Candidates cannot be added to a connection without a remote description, so until this is
    // set they wait in `pending`. It is never cleared: later negotiations add candidates directly.
    bool remote_set = false;
    std::vector<Candidate> pending;
  };

  void on_signalling(std::function<void(PeerImpl&)> f);
  void emit(std::function<void()> f);
  void apply_candidate(Side& side, const Candidate& c);
  void flush(Side& side);
  void on_track(::rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver);
  void on_channel(::rtc::scoped_refptr<webrtc::DataChannelInterface> channel);
  void on_candidate(Target target, const webrtc::IceCandidateInterface* c);
  void on_failed(Target target);

  EngineImpl& engine_;
  PeerEvents events_;
  Side pub_, sub_;
  // Set once by close(); queued tasks and the callbacks of a running negotiation check it before
  // they use a connection, which is null from then on.
  bool closed_ = false;
  // Keeps every received track alive until close(), even if nobody else holds it, because audio
  // tracks are registered as sinks by raw pointer.
  std::vector<std::shared_ptr<ForwardImpl>> received_;
  std::map<std::string, ::rtc::scoped_refptr<webrtc::RtpSenderInterface>> senders_;
  // By label. Each observer is owned beside its channel, which knows it only by raw pointer.
  std::map<std::string, std::pair<::rtc::scoped_refptr<webrtc::DataChannelInterface>, std::unique_ptr<ChannelObserver>>>
      channels_;
};

// Both connections report candidates and failure, but tracks, removals and data channels count
// only on the publisher side, as clients send nothing on the subscriber one.
class PeerImpl::Observer final : public webrtc::PeerConnectionObserver {
 public:
  Observer(PeerImpl& peer, Target target) : peer_(peer), target_(target) {}
  void OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState) override {}
  void OnDataChannel(::rtc::scoped_refptr<webrtc::DataChannelInterface> channel) override {
    if (target_ == Target::publisher) peer_.on_channel(std::move(channel));
  }
  void OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState) override {}
  void OnIceCandidate(const webrtc::IceCandidateInterface* c) override { peer_.on_candidate(target_, c); }
  void OnConnectionChange(webrtc::PeerConnectionInterface::PeerConnectionState state) override {
    if (state == webrtc::PeerConnectionInterface::PeerConnectionState::kFailed) peer_.on_failed(target_);
  }
  void OnTrack(::rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver) override {
    if (target_ == Target::publisher) peer_.on_track(std::move(transceiver));
  }
  void OnRemoveTrack(::rtc::scoped_refptr<webrtc::RtpReceiverInterface> receiver) override {
    if (target_ != Target::publisher || !receiver->track()) return;
    // The callbacks are copied into the closure, so it needs nothing from the peer when it runs
    // later on the other thread.
    peer_.emit([events = peer_.events_, id = receiver->track()->id()] {
      if (events.track_removed) events.track_removed(id);
    });
  }

 private:
  PeerImpl& peer_;
  Target target_;
};

class PeerImpl::ChannelObserver final : public webrtc::DataChannelObserver {
 public:
  ChannelObserver(PeerImpl& peer, std::string label) : peer_(peer), label_(std::move(label)) {}
  void OnStateChange() override {}
  void OnMessage(const webrtc::DataBuffer& buffer) override {
    // Text messages are ignored; packets travel as binary, the form send_data uses too.
    if (!buffer.binary) return;
    std::string bytes(buffer.data.cdata<char>(), buffer.data.size());
    peer_.emit([events = peer_.events_, label = label_, bytes = std::move(bytes)] {
      if (events.data) events.data(label, bytes);
    });
  }

 private:
  PeerImpl& peer_;
  std::string label_;
};

// Owns what all peers share: the three WebRTC threads, the audio device and the connection
// factory. Each peer keeps a plain reference to the engine, so peers have to be closed before it
// is destroyed.
class EngineImpl final : public Engine {
 public:
  explicit EngineImpl(Post post) : post_(std::move(post)) {
    ::rtc::LogMessage::LogToDebug(::rtc::LS_ERROR);
    ::rtc::InitializeSSL();
    network_ = ::rtc::Thread::CreateWithSocketServer();
    worker_ = ::rtc::Thread::Create();
    signalling_ = ::rtc::Thread::Create();
    network_->SetName("kavix-rtc-net", nullptr);
    worker_->SetName("kavix-rtc-work", nullptr);
    signalling_->SetName("kavix-rtc-sig", nullptr);
    network_->Start();
    worker_->Start();
    signalling_->Start();
    task_queues_ = webrtc::CreateDefaultTaskQueueFactory();
    // Playout is pulled every 10 ms and thrown away: that is what makes received audio decoded and
    // handed to the forwarding sinks. Nothing is ever recorded.
    adm_ = worker_->BlockingCall([&] {
      // No capturer, and a renderer that discards 48 kHz stereo.
      return ::rtc::scoped_refptr<webrtc::AudioDeviceModule>(webrtc::TestAudioDeviceModule::Create(
          task_queues_.get(), nullptr, webrtc::TestAudioDeviceModule::CreateDiscardRenderer(48000, 2)));
    });
    // The library's built-in audio factories lack Opus; these carry it.
    factory_ = webrtc::CreatePeerConnectionFactory(network_.get(), worker_.get(), signalling_.get(), adm_,
                                                   webrtc::CreateAudioEncoderFactory<webrtc::AudioEncoderOpus>(),
                                                   webrtc::CreateAudioDecoderFactory<webrtc::AudioDecoderOpus>(),
                                                   webrtc::CreateBuiltinVideoEncoderFactory(),
                                                   webrtc::CreateBuiltinVideoDecoderFactory(), nullptr, nullptr);
    if (!factory_) throw std::runtime_error("no se pudo iniciar WebRTC");
    webrtc::PeerConnectionFactoryInterface::Options opts;
    // A set bit means that adapter type is ignored. The inverted mask leaves only loopback, which
    // the library skips by default, so candidates are gathered there and on no other interface.
    opts.network_ignore_mask = ~int(::rtc::ADAPTER_TYPE_LOOPBACK);
    factory_->SetOptions(opts);
  }

  ~EngineImpl() override {
    // Order matters: the factory goes while its threads still run, then the audio device is
    // released on the worker thread where it was made, and only then do the threads stop.
    factory_ = nullptr;
    worker_->BlockingCall([&] { adm_ = nullptr; });
    signalling_->Stop();
    worker_->Stop();
    network_->Stop();
    ::rtc::CleanupSSL();
  }

  std::shared_ptr<Peer> peer(PeerEvents events) override {
    auto p = std::make_shared<PeerImpl>(*this, std::move(events));
    // Waits for the signalling thread, unlike the queued calls on a peer, because the caller needs
    // to know whether both connections were made. Null means that one of them could not be.
    if (!signalling_->BlockingCall([&] { return p->open(); })) return nullptr;
    return p;
  }

  webrtc::PeerConnectionFactoryInterface& factory() { return *factory_; }
  ::rtc::Thread& signalling() { return *signalling_; }
  const Post& post() const { return post_; }

 private:
  Post post_;
  std::unique_ptr<::rtc::Thread> network_, worker_, signalling_;
  std::unique_ptr<webrtc::TaskQueueFactory> task_queues_;
  ::rtc::scoped_refptr<webrtc::AudioDeviceModule> adm_;
  ::rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> factory_;
};

PeerImpl::PeerImpl(EngineImpl& engine, PeerEvents events) : engine_(engine), events_(std::move(events)) {}

PeerImpl::~PeerImpl() = default;

bool PeerImpl::open() {
  webrtc::PeerConnectionInterface::RTCConfiguration cfg;
  cfg.sdp_semantics = webrtc::SdpSemantics::kUnifiedPlan;
  cfg.disable_ipv6 = true;
  cfg.continual_gathering_policy = webrtc::PeerConnectionInterface::GATHER_ONCE;
  for (auto* side : {&pub_, &sub_}) {
    // Made before its connection, which keeps only a raw pointer to it; the Side holds both, so
    // the observer lives as long as the connection.
    side->observer = std::make_unique<Observer>(*this, side == &pub_ ? Target::publisher : Target::subscriber);
    auto pc =
        engine_.factory().CreatePeerConnectionOrError(cfg, webrtc::PeerConnectionDependencies(side->observer.get()));
    if (!pc.ok()) return false;
    side->pc = pc.MoveValue();
  }
  // Nothing is ever recorded: the audio device has no microphone.
  pub_.pc->SetAudioRecording(false);
  return true;
}

// The task holds a shared reference, so the peer outlives its queue entry. A task reached after
// close() is dropped without a word, and with it any `done` callback it carried. It needs a peer
// owned by a shared_ptr, so it cannot be used in the constructor.
void PeerImpl::on_signalling(std::function<void(PeerImpl&)> f) {
  engine_.signalling().PostTask([self = shared_from_this(), f = std::move(f)] {
    if (!self->closed_) f(*self);
  });
}

void PeerImpl::emit(std::function<void()> f) { engine_.post()(std::move(f)); }

// Runs as a chain on the publisher connection: parse the offer, set it as remote description, add
// the waiting candidates, create the answer, set it as local description, then report. Each step
// starts in the callback of the one before, and an error at any step ends the chain with an empty
// SDP and the error text.
void PeerImpl::answer(std::string offer, SdpDone done) {
  on_signalling([offer = std::move(offer), done = std::move(done)](PeerImpl& self) {
    webrtc::SdpParseError err;
    auto desc = webrtc::CreateSessionDescription(webrtc::SdpType::kOffer, offer, &err);
    if (!desc) return self.emit([done, e = err.description] { done("", "oferta SDP no válida: " + e); });
    // The connection holds these callbacks and the peer holds the connection, so a strong
    // reference would keep the peer alive through its own callbacks; a weak one lets it go.
    auto weak = self.weak_from_this();
    self.pub_.pc->SetRemoteDescription(
        std::move(desc),
        ::rtc::make_ref_counted<SetRemoteObserver<std::function<void(std::string)>>>([weak, done](std::string error) {
          auto self = weak.lock();
          if (!self || self->closed_) return;
          if (!error.empty()) return self->emit([done, error] { done("", error); });
          // Set before the flush, on the same thread as add_candidate, so no candidate falls
          // between the waiting list and the direct path.
          self->pub_.remote_set = true;
          self->flush(self->pub_);
          auto made = [weak, done](std::unique_ptr<webrtc::SessionDescriptionInterface> d, std::string error) {
            auto self = weak.lock();
            if (!self || self->closed_) return;
            if (!d) return self->emit([done, error] { done("", error); });
            // The text is taken first because the description is moved away in the next call. It
            // is reported only once the local description is accepted; candidates gathered after
            // that travel through the candidate event.
            std::string sdp;
            d->ToString(&sdp);
            self->pub_.pc->SetLocalDescription(
                std::move(d), ::rtc::make_ref_counted<SetLocalObserver<std::function<void(std::string)>>>(
                                  [weak, done, sdp](std::string error) {
                                    if (auto self = weak.lock())
                                      self->emit([done, sdp, error] { done(error.empty() ? sdp : "", error); });
                                  }));
          };
          self->pub_.pc->CreateAnswer(::rtc::make_ref_counted<CreateObserver<decltype(made)>>(made).get(),
                                      webrtc::PeerConnectionInterface::RTCOfferAnswerOptions());
        }));
  });
}

void PeerImpl::apply_candidate(Side& side, const Candidate& c) {
  webrtc::SdpParseError err;
  std::unique_ptr<webrtc::IceCandidateInterface> cand(webrtc::CreateIceCandidate(c.mid, c.mline_index, c.line, &err));
  // A line the library cannot parse is skipped, and the result of adding one is not reported: a
  // connection needs just one working candidate pair.
  if (!cand) return;
  side.pc->AddIceCandidate(std::move(cand), [](webrtc::RTCError) {});
}

void PeerImpl::flush(Side& side) {
  for (const auto& c : side.pending) apply_candidate(side, c);
  side.pending.clear();
}

void PeerImpl::add_candidate(Target target, Candidate c) {
  // Only loopback addresses are tried: the server talks to nothing else.
  if (!loopback_candidate(c.line)) return;
  on_signalling([target, c = std::move(c)](PeerImpl& self) {
    Side& side = target == Target::publisher ? self.pub_ : self.sub_;
    if (!side.remote_set) {
      // At most 64 candidates wait per connection; further ones are dropped until a remote
      // description arrives.
      if (side.pending.size() < 64) side.pending.push_back(c);
      return;
    }
    self.apply_candidate(side, c);
  });
}

// Puts a forwarded track on the subscriber connection. The client learns of it only from the next
// offer(), so the caller has to make one. The track must come from this engine, since it is cast
// to ForwardImpl without a check.
void PeerImpl::add_track(std::string track_sid, ForwardPtr track, std::string stream_id) {
  on_signalling(
      [track_sid = std::move(track_sid), track = std::move(track), stream_id = std::move(stream_id)](PeerImpl& self) {
        // Adding the same sid twice does nothing, which keeps one sender per track.
        if (self.senders_.count(track_sid)) return;
        auto fwd = std::static_pointer_cast<ForwardImpl>(track);
        webrtc::RtpTransceiverInit init;
        init.direction = webrtc::RtpTransceiverDirection::kSendOnly;
        init.stream_ids = {stream_id};
        auto t = self.sub_.pc->AddTransceiver(fwd->local(self.engine_.factory(), track_sid), init);
        // A failed attempt is not recorded, so a later call with the same sid tries again.
        if (t.ok()) self.senders_[track_sid] = t.value()->sender();
      });
}

void PeerImpl::remove_track(std::string track_sid) {
  on_signalling([track_sid = std::move(track_sid)](PeerImpl& self) {
    auto it = self.senders_.find(track_sid);
    if (it == self.senders_.end()) return;
    for (const auto& t : self.sub_.pc->GetTransceivers()) {
      // The transceiver is found by its sender and stopped for good; the next offer tells the
      // client. Erasing the entry afterwards lets the same sid be added again on a new
      // transceiver.
      if (t->sender() == it->second) t->StopStandard();
    }
    self.senders_.erase(it);
  });
}

// The same chain as answer(), but on the subscriber connection and starting with the server's own
// description. It does not guard against a second offer before the first is answered; OfferQueue
// is what spaces them.
void PeerImpl::offer(SdpDone done) {
  on_signalling([done = std::move(done)](PeerImpl& self) {
    auto weak = self.weak_from_this();
    auto made = [weak, done](std::unique_ptr<webrtc::SessionDescriptionInterface> d, std::string error) {
      auto self = weak.lock();
      if (!self || self->closed_) return;
      if (!d) return self->emit([done, error] { done("", error); });
      std::string sdp;
      d->ToString(&sdp);
      self->sub_.pc->SetLocalDescription(
          std::move(d), ::rtc::make_ref_counted<SetLocalObserver<std::function<void(std::string)>>>(
                            [weak, done, sdp](std::string error) {
                              if (auto self = weak.lock())
                                self->emit([done, sdp, error] { done(error.empty() ? sdp : "", error); });
                            }));
    };
    self.sub_.pc->CreateOffer(::rtc::make_ref_counted<CreateObserver<decltype(made)>>(made).get(),
                              webrtc::PeerConnectionInterface::RTCOfferAnswerOptions());
  });
}

// Completes what offer() began by setting the client's answer as remote description. `done` gets
// an empty text on success, otherwise the reason.
void PeerImpl::accept(std::string answer, std::function<void(std::string)> done) {
  on_signalling([answer = std::move(answer), done = std::move(done)](PeerImpl& self) {
    webrtc::SdpParseError err;
    auto desc = webrtc::CreateSessionDescription(webrtc::SdpType::kAnswer, answer, &err);
    if (!desc) return self.emit([done, e = err.description] { done("respuesta SDP no válida: " + e); });
    auto weak = self.weak_from_this();
    self.sub_.pc->SetRemoteDescription(
        std::move(desc),
        ::rtc::make_ref_counted<SetRemoteObserver<std::function<void(std::string)>>>([weak, done](std::string error) {
          auto self = weak.lock();
          if (!self || self->closed_) return;
          if (error.empty()) {
            self->sub_.remote_set = true;
            // Candidates that arrived before the client's first answer are added now.
            self->flush(self->sub_);
          }
          self->emit([done, error] { done(error); });
        }));
  });
}

void PeerImpl::send_data(std::string label, std::string bytes) {
  on_signalling([label = std::move(label), bytes = std::move(bytes)](PeerImpl& self) {
    auto it = self.channels_.find(label);
    // The server opens no channel itself: it sends on the one the client opened under this label,
    // and drops the message when there is none or it is not open.
    if (it == self.channels_.end() || it->second.first->state() != webrtc::DataChannelInterface::kOpen) return;
    it->second.first->Send(webrtc::DataBuffer(::rtc::CopyOnWriteBuffer(bytes.data(), bytes.size()), true));
  });
}

// Waits until the signalling thread has torn everything down, so when it returns no connection of
// this peer is left. A second call finds `closed_` set and does nothing.
void PeerImpl::close() {
  auto self = shared_from_this();
  engine_.signalling().BlockingCall([&] {
    if (closed_) return;
    closed_ = true;
    // Others may still hold these tracks; after the detach they get no more sound, and dropping
    // the references here cannot leave a dead sink behind.
    for (auto& r : received_) r->detach();
    received_.clear();
    for (auto& [label, ch] : channels_) {
      // Unregistered before channels_.clear() destroys the observer the channel points to.
      ch.first->UnregisterObserver();
      ch.first->Close();
    }
    channels_.clear();
    senders_.clear();
    for (auto* side : {&pub_, &sub_}) {
      // A closed connection is released while its observer still exists in the Side, so late
      // notifications have a valid target.
      if (side->pc) side->pc->Close();
      side->pc = nullptr;
    }
  });
}

void PeerImpl::on_track(::rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver) {
  auto track = transceiver->receiver()->track();
  if (!track) return;
  auto fwd = std::make_shared<ForwardImpl>(track);
  // Stored before the event goes out, so the track survives even if the receiver of the event does
  // not keep it.
  received_.push_back(fwd);
  emit([events = events_, id = track->id(), fwd] {
    if (events.track) events.track(id, fwd);
  });
}

void PeerImpl::on_channel(::rtc::scoped_refptr<webrtc::DataChannelInterface> channel) {
  const std::string label = channel->label();
  // The first channel with a label wins, and at most eight are kept. Others get no observer, so
  // their messages never reach the events.
  if (channels_.count(label) || channels_.size() >= 8) return;
  auto obs = std::make_unique<ChannelObserver>(*this, label);
  channel->RegisterObserver(obs.get());
  channels_[label] = {channel, std::move(obs)};
}

void PeerImpl::on_candidate(Target target, const webrtc::IceCandidateInterface* c) {
  // Copied into a plain struct because the event runs later on another thread, while the library's
  // object is only lent for this call.
  Candidate out;
  out.mid = c->sdp_mid();
  out.mline_index = c->sdp_mline_index();
  c->ToString(&out.line);
  // The same filter as for incoming candidates, so clients are told only loopback addresses.
  if (!loopback_candidate(out.line)) return;
  emit([events = events_, target, out] {
    if (events.candidate) events.candidate(target, out);
  });
}

void PeerImpl::on_failed(Target target) {
  emit([events = events_, target] {
    if (events.failed) events.failed(target);
  });
}

}  // namespace

// `post` is called from the signalling thread, so it has to accept work from a thread other than
// the one that runs it.
std::unique_ptr<Engine> make_engine(Post post) { return std::make_unique<EngineImpl>(std::move(post)); }

}  // namespace kavix::media::rtc
