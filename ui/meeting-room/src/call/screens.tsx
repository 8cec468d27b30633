// The call's full-page screens: connecting, the failure screen and the render-fault screen.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { TriangleAlert, WifiOff } from 'lucide-react';
import { Button, Spinner } from '@ui/foundation/src/kit';
import type { CallFailureKind } from './useRoomAttempt';

function Centered({ children }: { children: ReactNode }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-4 bg-chrome p-8 text-center text-chrome-text">
      {children}
    </div>
  );
}

export function ConnectingScreen({ title }: { title: string }) {
  return (
    <Centered>
      <Spinner size={28} />
      <p className="text-sm">Entrando a «{title}»…</p>
    </Centered>
  );
}

export function failureTexts(kind: CallFailureKind, joinError: string | null): { title: string; text: string } {
  switch (kind) {
    case 'timeout':
      return {
        title: 'No se pudo conectar a la llamada',
        text: 'La conexión tardó demasiado. Revisa tu internet o si una red corporativa bloquea las videollamadas, e inténtalo de nuevo.',
      };
    case 'failed':
      return {
        title: 'Todavía no se puede volver a entrar',
        text: joinError ?? 'Revisa tu conexión a internet e inténtalo de nuevo.',
      };
    case 'lost':
      return {
        title: 'Se perdió la conexión con la llamada',
        text: 'No logramos reconectar automáticamente. Revisa tu internet e inténtalo de nuevo; la reunión sigue disponible.',
      };
  }
}

interface ScreenActions {
  onRetry: () => void;
  onLeave: () => void;
  busy?: boolean;
}

function RetryOrLeave({ onRetry, onLeave, busy }: ScreenActions) {
  return (
    <div className="flex gap-3">
      <Button loading={busy} onClick={onRetry}>
        Volver a entrar
      </Button>
      <Button variant="secondary" onClick={onLeave}>
        Salir
      </Button>
    </div>
  );
}

export function CallFailure({
  kind,
  joinError,
  ...actions
}: { kind: CallFailureKind; joinError: string | null } & ScreenActions) {
  const { title, text } = failureTexts(kind, joinError);
  return (
    <Centered>
      <WifiOff size={36} aria-hidden className="text-danger" />
      <h1 className="text-lg font-bold">{title}</h1>
      <p className="max-w-md text-sm opacity-80">{text}</p>
      <RetryOrLeave {...actions} />
    </Centered>
  );
}

interface BoundaryProps extends ScreenActions {
  children: ReactNode;
  // Called once a fault is caught, to release the devices and the connection.
  onFault: () => void;
}

// Keeps a render fault in the call from taking the whole page down.
export class CallErrorBoundary extends Component<BoundaryProps, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: Error, _info: ErrorInfo) {
    console.error('Error en la llamada', error);
    this.props.onFault();
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <Centered>
        <TriangleAlert size={36} aria-hidden className="text-danger" />
        <h1 className="text-lg font-bold">Se produjo un problema en la llamada</h1>
        <p className="max-w-md text-sm opacity-80">
          Puedes volver a entrar; la reunión sigue disponible para los demás.
        </p>
        <RetryOrLeave
          busy={this.props.busy}
          onLeave={this.props.onLeave}
          onRetry={() => {
            this.setState({ failed: false });
            this.props.onRetry();
          }}
        />
      </Centered>
    );
  }
}
