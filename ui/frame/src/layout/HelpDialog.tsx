// The keyboard shortcuts dialog opened from the help button.
import { Button, Modal } from '@ui/foundation/src/kit';
import { modKeyLabel } from '@ui/foundation/src/platform';

export function helpRows(mod: string): [string, string][] {
  return [
    [`${mod}K`, 'Buscar personas, conversaciones y mensajes'],
    [`${mod}1 … 6`, 'Ir a Actividad, Chat, Equipos, Calendario, Reuniones, Archivos'],
    [`${mod}[  /  ${mod}]`, 'Atrás / adelante'],
    ['Enter', 'Enviar mensaje'],
    ['Shift + Enter', 'Nueva línea en el mensaje'],
    ['Esc', 'Cerrar ventanas y paneles'],
  ];
}

export function HelpDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  function support() {
    onClose();
    window.location.hash = '/admin/soporte';
  }
  return (
    <Modal
      open={open}
      onClose={onClose}
      title="Ayuda y atajos de teclado"
      footer={<Button onClick={onClose}>Entendido</Button>}
    >
      <table className="w-full text-sm">
        <tbody>
          {helpRows(modKeyLabel).map(([keys, meaning]) => (
            <tr key={meaning} className="border-b border-border last:border-0">
              <td className="py-2 pr-4 font-mono text-xs font-semibold whitespace-pre text-text">{keys}</td>
              <td className="py-2 text-muted">{meaning}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <p className="mt-4 text-sm text-muted">
        ¿Necesitas ayuda adicional? Escribe al equipo de KAVIX desde{' '}
        <button type="button" onClick={support} className="font-medium text-primary hover:underline">
          Soporte
        </button>
        .
      </p>
    </Modal>
  );
}
